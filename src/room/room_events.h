// What a room tells its owner, and the ordered stream that carries it.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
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
struct Disconnected {
  // The reason as the SDKs spell it: "ClientInitiated", "ParticipantRemoved", …
  std::string reason;
};
struct Reconnecting {};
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

using RoomEvent = std::variant<DataReceived, Disconnected, Reconnecting, Reconnected, ParticipantConnected,
                               ParticipantDisconnected, TrackSubscribed>;

// One room's events, in the order they happened, handed out on the owner's executor. The stream
// ends (next() gives nullopt) after the room is closed or lost for good, once everything queued
// before has been taken.
class RoomEvents {
 public:
  struct State;
  explicit RoomEvents(std::shared_ptr<State> state);
  ~RoomEvents();
  RoomEvents(const RoomEvents&) = delete;
  RoomEvents& operator=(const RoomEvents&) = delete;

  boost::asio::awaitable<std::optional<RoomEvent>> next();
  // Dropping interest: later events are discarded.
  void close();

 private:
  std::shared_ptr<State> state_;
};

// The room's side of the stream. Thread-safe; deliveries run on the owner's executor.
class EventSink {
 public:
  explicit EventSink(boost::asio::any_io_executor owner);
  void push(RoomEvent event);
  // Ends the stream; later pushes are dropped.
  void end();
  std::unique_ptr<RoomEvents> take_stream();

 private:
  std::shared_ptr<RoomEvents::State> state_;
};

}  // namespace talvenne::room
