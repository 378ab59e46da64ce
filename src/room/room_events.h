// What a room tells its owner, in the order it happened (through a Mailbox<RoomEvent>).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace talvenne::room {

struct DataReceived {
  std::vector<std::uint8_t> payload;
  // The sending participant's identity; none when the server itself sent the packet.
  std::optional<std::string> sender;
  std::optional<std::string> topic;
};
// SIP DTMF sent into the room, e.g. a key the caller pressed on their phone.
struct DtmfReceived {
  std::uint32_t code = 0;
  std::string digit;
  std::optional<std::string> sender;
};
struct Disconnected {
  // The reason as the SDKs spell it: "ClientInitiated", "ParticipantRemoved", …
  std::string reason;
};
struct Reconnecting {
  // For a stalled media path, how long it had gone unheard when the room noticed, on the room's
  // clock; zero when the signalling was lost.
  std::chrono::milliseconds unheard_for{0};
};
struct Reconnected {};
struct ParticipantConnected {
  std::string identity;
};
struct ParticipantDisconnected {
  std::string identity;
};
struct TrackSubscribed {
  std::string identity;
  std::string track_sid;
};
// The server muted or unmuted our published track (an admin did); the track already says so.
struct LocalTrackMuted {
  std::string track_sid;
  bool muted = false;
};

using RoomEvent = std::variant<DataReceived, Disconnected, Reconnecting, Reconnected, ParticipantConnected,
                               ParticipantDisconnected, TrackSubscribed, LocalTrackMuted, DtmfReceived>;

}  // namespace talvenne::room
