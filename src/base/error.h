// The program's one error value: a message, its chain of causes, and a kind callers can test.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace talvenne {

enum class ErrorKind {
  Text,
  StaticText,
  SignedOut,
  Http,
  UnreadableAnswer,
  UnreadableTokenAnswer,
  Json,
  DamagedKey,
  NoRandomNumbers,
  Clock,
  Room,
  CallRoom,
  Ui,
  Io,
  Context,
};

// The name of a kind as a debug dump shows it ("SignedOut").
std::string_view kind_name(ErrorKind kind);

class AppError {
 public:
  AppError(ErrorKind kind, std::string message, std::vector<std::string> causes = {});

  ErrorKind kind() const { return kind_; }
  // The only question callers ask of an error to decide that the device was lost.
  bool is_signed_out() const { return kind_ == ErrorKind::SignedOut; }

  // The message alone.
  const std::string& text() const { return message_; }
  const std::vector<std::string>& causes() const { return causes_; }
  // Message and causes joined by ": ", the form shown on screens and in notes.
  std::string joined() const;
  // The multi-line form written to standard error when start-up fails.
  std::string report() const;

  // Wraps this error under a new message; this error's text and chain become the causes.
  AppError context(std::string message) const;

 private:
  ErrorKind kind_;
  std::string message_;
  std::vector<std::string> causes_;
};

std::ostream& operator<<(std::ostream& out, const AppError& error);

// "404 Not Found"; "599 <unknown status code>" for a code without a standard phrase.
std::string status_text(int code);

AppError error_from_text(std::string message);
AppError error_from_static_text(std::string_view text);
AppError signed_out_error();
// The HTTP client's own text, for example "error sending request for url (...)".
AppError error_from_http_error(std::string client_text);
AppError unreadable_answer_error(std::string_view path, int status, std::string_view client_text);
AppError unreadable_token_answer_error(int status, std::string_view client_text);
// "{message} at line {line} column {column}", or the message alone without a position.
AppError error_from_json_error(std::string_view message, std::optional<std::size_t> line = std::nullopt,
                               std::optional<std::size_t> column = std::nullopt);
AppError damaged_key_error();
AppError no_random_numbers_error();
AppError error_from_clock_error(std::string platform_text);
AppError error_from_room_error(std::string room_text);
AppError error_from_call_room_error(std::string room_text);
AppError error_from_ui_error(std::string toolkit_text);
AppError error_from_io_error(const std::error_code& code);
AppError error_from_io_error(std::string os_text);

// A platform failure (with its own chain of texts) wrapped under a message.
AppError wrap_error(std::string message, std::vector<std::string> platform_chain);
inline AppError wrap_error(std::string message, const AppError& inner) { return inner.context(std::move(message)); }

}  // namespace talvenne
