// Our LiveKit room client: connect to a room with a token, publish the microphone, send SIP
// DTMF, hear the others, and follow the room through its event stream.
//
// Everything runs on a strand of the owner's executor; GStreamer's threads only post to it.
// Events reach the owner in order through RoomEvents, on the owner's executor.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "room/audio_device.h"
#include "room/room_error.h"
#include "room/room_events.h"

namespace talvenne::room {

struct RoomOptions {
  // A join (or a publication) that has not finished by then fails and releases what it made.
  std::chrono::milliseconds join_timeout{std::chrono::seconds(20)};
};

enum class TrackSource { Unknown = 0, Camera = 1, Microphone = 2 };

class Engine;

class Room {
 public:
  explicit Room(std::shared_ptr<Engine> engine);
  // Dropping a room without close() releases everything; the server sees the connection end.
  ~Room();
  Room(const Room&) = delete;
  Room& operator=(const Room&) = delete;

  std::string local_identity() const;
  std::string name() const;

  // Publishes the track (Opus, RED off) and waits until the server has it.
  boost::asio::awaitable<std::optional<RoomError>> publish_track(std::shared_ptr<LocalAudioTrack> track,
                                                                 TrackSource source = TrackSource::Microphone);
  // Sends a SIP DTMF tone (code 0 to 11 for 0-9, *, #) with the key as its digit, reliably.
  boost::asio::awaitable<std::optional<RoomError>> publish_dtmf(std::uint32_t code, std::string digit);
  // Sends the leave, closes the connection and the media; the event stream then ends.
  boost::asio::awaitable<void> close();

 private:
  std::shared_ptr<Engine> engine_;
};

struct Connection {
  std::unique_ptr<Room> room;
  std::unique_ptr<RoomEvents> events;
};
using ConnectResult = std::variant<Connection, RoomError>;

// Joins the room at `url` (ws, wss, http or https) with `token`; completes once the media path
// to the server is up. Events are delivered on `owner`, a single-threaded executor or a strand.
boost::asio::awaitable<ConnectResult> connect(boost::asio::any_io_executor owner, std::string url, std::string token,
                                              RoomOptions options = {});

}  // namespace talvenne::room
