/*
 * Builds the program's error values and turns them into text. The factory functions each fix a
 * kind and shape their input into one message, while context() puts a new message in front and
 * moves the old one to the head of the causes. The causes therefore run from the nearest to the
 * root, and joined(), report() and the stream operator print them in that order. An error owns all
 * its strings, so it may outlive whatever it was made from.
 */
#include "base/error.h"

#include <fmt/format.h>

#include <ostream>

namespace talvenne {

// The switch has no default label, so a compiler that warns about unhandled enumerators points at
// a kind added without a name. The last return serves only values outside the enum.
std::string_view kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::Text: return "Text";
    case ErrorKind::StaticText: return "StaticText";
    case ErrorKind::SignedOut: return "SignedOut";
    case ErrorKind::Http: return "Http";
    case ErrorKind::UnreadableAnswer: return "UnreadableAnswer";
    case ErrorKind::UnreadableTokenAnswer: return "UnreadableTokenAnswer";
    case ErrorKind::Json: return "Json";
    case ErrorKind::DamagedKey: return "DamagedKey";
    case ErrorKind::NoRandomNumbers: return "NoRandomNumbers";
    case ErrorKind::Clock: return "Clock";
    case ErrorKind::Room: return "Room";
    case ErrorKind::CallRoom: return "CallRoom";
    case ErrorKind::Ui: return "Ui";
    case ErrorKind::Io: return "Io";
    case ErrorKind::Context: return "Context";
  }
  return "Unknown";
}

AppError::AppError(ErrorKind kind, std::string message, std::vector<std::string> causes)
    : kind_(kind), message_(std::move(message)), causes_(std::move(causes)) {}

// Message "open" with causes "read" and "disk full" gives "open: read: disk full"; without causes
// it is the message alone.
std::string AppError::joined() const {
  std::string out = message_;
  for (const auto& cause : causes_) {
    out += ": ";
    out += cause;
  }
  return out;
}

// Without causes this is the bare message, with no "Caused by:" heading. The text never gets a
// closing line break of its own, so the writer has to add one.
std::string AppError::report() const {
  std::string out = message_;
  if (causes_.empty()) return out;
  out += "\n\nCaused by:";
  // A single cause stands without a number; two causes are listed as "0: " and "1: ", counting
  // from zero.
  const bool numbered = causes_.size() >= 2;
  for (std::size_t i = 0; i < causes_.size(); ++i) {
    out += "\n    ";
    if (numbered) out += fmt::format("{}: ", i);
    out += causes_[i];
  }
  return out;
}

// Error "b" with cause "c", wrapped under "a", becomes message "a" with causes "b" and "c". The
// new kind is Context whatever the old one was, so is_signed_out() is false on a wrapped sign-out:
// test the kind before wrapping. This error itself stays unchanged.
AppError AppError::context(std::string message) const {
  std::vector<std::string> chain;
  chain.reserve(causes_.size() + 1);
  chain.push_back(message_);
  chain.insert(chain.end(), causes_.begin(), causes_.end());
  return AppError(ErrorKind::Context, std::move(message), std::move(chain));
}

// A debug form such as Http("timed out"), with the causes joined inside the quotes. Quotes within
// the text are not escaped, so the output is for reading, not parsing.
std::ostream& operator<<(std::ostream& out, const AppError& error) {
  if (error.is_signed_out()) return out << "SignedOut";
  return out << kind_name(error.kind()) << "(\"" << error.joined() << "\")";
}

namespace {

// A code that is not listed, such as 306 or 418, gives an empty view, which status_text() takes as
// "unknown". The views point at string literals and so stay valid for the whole run.
std::string_view reason_phrase(int code) {
  // RFC 9110's phrases, plus the other codes in the IANA status registry.
  switch (code) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Content";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return {};
  }
}

}  // namespace

// The code is padded to three digits: 404 gives "404 Not Found", and 7 gives "007 <unknown status
// code>".
std::string status_text(int code) {
  const auto phrase = reason_phrase(code);
  return fmt::format("{:03} {}", code, phrase.empty() ? std::string_view("<unknown status code>") : phrase);
}

AppError error_from_text(std::string message) { return {ErrorKind::Text, std::move(message)}; }

// The view's text is copied, so it need not outlive the call.
AppError error_from_static_text(std::string_view text) { return {ErrorKind::StaticText, std::string(text)}; }

AppError signed_out_error() { return {ErrorKind::SignedOut, "this computer was signed out"}; }

AppError error_from_http_error(std::string client_text) { return {ErrorKind::Http, std::move(client_text)}; }

// Path "/me", status 502 and client text "eof" give "/me: HTTP 502 Bad Gateway, unreadable answer
// (eof)".
AppError unreadable_answer_error(std::string_view path, int status, std::string_view client_text) {
  return {ErrorKind::UnreadableAnswer,
          fmt::format("{}: HTTP {}, unreadable answer ({})", path, status_text(status), client_text)};
}

// Worded like unreadable_answer_error() but without a path; its separate kind lets callers tell
// the two apart.
AppError unreadable_token_answer_error(int status, std::string_view client_text) {
  return {ErrorKind::UnreadableTokenAnswer,
          fmt::format("HTTP {}, unreadable answer ({})", status_text(status), client_text)};
}

AppError error_from_json_error(std::string_view message, std::optional<std::size_t> line,
                               std::optional<std::size_t> column) {
  if (line && column) {
    return {ErrorKind::Json, fmt::format("{} at line {} column {}", message, *line, *column)};
  }
  return {ErrorKind::Json, std::string(message)};
}

AppError damaged_key_error() { return {ErrorKind::DamagedKey, "the device key in the vault is damaged"}; }

AppError no_random_numbers_error() { return {ErrorKind::NoRandomNumbers, "no random numbers: unexpected situation"}; }

AppError error_from_clock_error(std::string platform_text) { return {ErrorKind::Clock, std::move(platform_text)}; }

AppError error_from_room_error(std::string room_text) { return {ErrorKind::Room, std::move(room_text)}; }

AppError error_from_call_room_error(std::string room_text) { return {ErrorKind::CallRoom, std::move(room_text)}; }

AppError error_from_ui_error(std::string toolkit_text) { return {ErrorKind::Ui, std::move(toolkit_text)}; }

// Only the message text is kept; the numeric code and its category cannot be recovered from the
// error later.
AppError error_from_io_error(const std::error_code& code) { return {ErrorKind::Io, code.message()}; }

AppError error_from_io_error(std::string os_text) { return {ErrorKind::Io, std::move(os_text)}; }

// The chain is taken over as it stands, so it must already run from the nearest cause to the root.
// The kind is Context, the same as from the overload that wraps an AppError.
AppError wrap_error(std::string message, std::vector<std::string> platform_chain) {
  return {ErrorKind::Context, std::move(message), std::move(platform_chain)};
}

}  // namespace talvenne
