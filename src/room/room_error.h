// The failures the room client reports, each with a text the desk can show as it stands.
#pragma once

#include <optional>
#include <string>

namespace talvenne::room {

enum class RoomErrorKind {
  // The server answered the WebSocket upgrade with an HTTP error (401: the token was refused).
  Refused,
  // No connection to the server, or it broke while joining.
  Connection,
  // The join or a publication did not finish in time.
  Timeout,
  // The default microphone or speakers could not be opened.
  NoAudioDevice,
  // The server said something this client cannot follow.
  Protocol,
  // The server declined to resume a session and wants a new join: a normal answer, not a fault.
  NotResumed,
  // The media engine failed (peer connection, pipeline).
  Media,
  // The room was already closed.
  Closed,
};

struct RoomError {
  RoomErrorKind kind;
  std::string message;
  // The HTTP status of a refused upgrade.
  std::optional<int> status;
};

// "the room server refused the token: 401 Unauthorized"; other statuses name the join instead.
RoomError refused_error(int status, std::string_view server_text);
RoomError connection_error(std::string_view what);
RoomError timeout_error(std::string_view what);
RoomError no_audio_device_error(std::string_view what);
RoomError protocol_error(std::string_view what);
RoomError not_resumed_error();
RoomError media_error(std::string_view what);
RoomError closed_error();

}  // namespace talvenne::room
