/*
 * Builds the room's error values, each a kind with a finished sentence that has the caller's
 * detail, if there is one, worked in. Only a refusal carries an HTTP status, and only its server
 * text is filtered first; the other functions insert their argument as it comes.
 */
#include "room/room_error.h"

#include "base/error.h"

namespace talvenne::room {

namespace {

// The server's own words, when they are short and printable; nothing else is shown.
std::string server_words(std::string_view text) {
  std::string out;
  for (char c : text) {
    // A line break becomes a space, so the words on either side do not run together.
    if (c == '\n' || c == '\r') c = ' ';
    // Compared as unsigned: where char is signed, UTF-8 bytes from 0x80 up would be negative and
    // dropped as control characters.
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) == 0x7f) continue;
    out.push_back(c);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  // A text of 160 bytes passes whole; one of 161 keeps the first 160 and gains the ellipsis.
  if (out.size() > 160) out = out.substr(0, 160) + "…";
  return out;
}

}  // namespace

RoomError refused_error(int status, std::string_view server_text) {
  std::string message = status == 401 ? "the room server refused the token: " : "the room server refused to join: ";
  message += status_text(status);
  if (auto words = server_words(server_text); !words.empty()) message += " (" + words + ")";
  return {RoomErrorKind::Refused, std::move(message), status};
}

RoomError connection_error(std::string_view what) {
  return {RoomErrorKind::Connection, "could not connect to the room server: " + std::string(what), std::nullopt};
}

RoomError timeout_error(std::string_view what) {
  return {RoomErrorKind::Timeout, std::string(what) + ": connection timed out", std::nullopt};
}

RoomError no_audio_device_error(std::string_view what) {
  return {RoomErrorKind::NoAudioDevice, "no audio device: " + std::string(what), std::nullopt};
}

RoomError protocol_error(std::string_view what) {
  return {RoomErrorKind::Protocol, "the room server broke the protocol: " + std::string(what), std::nullopt};
}

RoomError not_resumed_error() {
  return {RoomErrorKind::NotResumed, "the room server did not resume the session; it asks for a new join",
          std::nullopt};
}

RoomError media_error(std::string_view what) {
  return {RoomErrorKind::Media, "media engine: " + std::string(what), std::nullopt};
}

RoomError closed_error() { return {RoomErrorKind::Closed, "the room is closed", std::nullopt}; }

}  // namespace talvenne::room
