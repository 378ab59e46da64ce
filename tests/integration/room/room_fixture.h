// The room client's test bench: the media stand-in and a reference participant as child
// processes, the stand-in's control API, and a loop that runs the client's coroutines.
#pragma once

#include <gst/app/gstappsink.h>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "media_stand_in.h"
#include "room/room.h"

namespace talvenne::test {

using namespace std::chrono_literals;
using Json = nlohmann::json;

// A child process with its stdin and stdout on pipes.

// The media stand-in with its control API.
using MediaServer = MediaStandIn;

// An @livekit/rtc-node participant.
class Peer {
 public:
  Peer();
  // Sends a command and waits for its answer; other lines are kept as events.
  Json command(Json command, std::chrono::milliseconds timeout = 20s);
  // Waits for an event with this name (and identity, when given).
  std::optional<Json> wait_event(const std::string& name, std::chrono::milliseconds timeout = 15s,
                                 std::function<bool(const Json&)> match = {});

 private:
  std::optional<Json> read(std::chrono::milliseconds timeout);
  ChildProcess child_;
  std::deque<Json> events_;
};

// Runs the client on one io_context driven by the test thread.
class Loop {
 public:
  template <class T>
  T run(boost::asio::awaitable<T> task, std::chrono::milliseconds limit = 30s) {
    // Boxed, as co_spawn hands out default-made values and a Result has none.
    auto future = boost::asio::co_spawn(io_, boxed(std::move(task)), boost::asio::use_future);
    const auto end = std::chrono::steady_clock::now() + limit;
    while (future.wait_for(0s) != std::future_status::ready) {
      if (std::chrono::steady_clock::now() > end) throw std::runtime_error("timed out");
      io_.restart();
      io_.run_for(5ms);
    }
    if constexpr (std::is_void_v<T>)
      future.get();
    else
      return std::move(*future.get());
  }
  // Runs the loop for a while (for events to flow).
  void spin(std::chrono::milliseconds time);
  // Runs the loop until `done` holds or `limit` has passed; whether it holds.
  bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5));
  boost::asio::io_context& io() { return io_; }

 private:
  template <class T>
  static auto boxed(boost::asio::awaitable<T> task)
      -> boost::asio::awaitable<std::conditional_t<std::is_void_v<T>, void, std::optional<T>>> {
    if constexpr (std::is_void_v<T>)
      co_await std::move(task);
    else
      co_return co_await std::move(task);
  }
  boost::asio::io_context io_;
};

// Runs `f` (a call to a peer, which blocks) on another thread while the loop keeps our room going.
template <class F>
auto while_spinning(Loop& loop, F f) {
  auto result = std::async(std::launch::async, std::move(f));
  while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
    loop.spin(std::chrono::milliseconds(5));
  return result.get();
}

// A connected room with its events pumped into a list.
class ClientRoom {
 public:
  ClientRoom(Loop& loop, room::Connection connection);
  ~ClientRoom();
  room::Room& room() { return *connection_.room; }
  // The first event of type E that `match` accepts, taking it and everything before it.
  template <class E>
  std::optional<E> wait(std::chrono::milliseconds timeout = 15s, std::function<bool(const E&)> match = {}) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      while (!events_->empty()) {
        auto event = std::move(events_->front());
        events_->pop_front();
        if (auto* e = std::get_if<E>(&event); e && (!match || match(*e))) return *e;
      }
      if (std::chrono::steady_clock::now() > end) return std::nullopt;
      loop_.spin(10ms);
    }
  }
  // Every event up to and including the first that `last` accepts, taken; nullopt after `timeout`.
  std::optional<std::vector<room::RoomEvent>> take_until(const std::function<bool(const room::RoomEvent&)>& last,
                                                         std::chrono::milliseconds timeout = 15s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    std::vector<room::RoomEvent> taken;
    for (;;) {
      while (!events_->empty()) {
        taken.push_back(std::move(events_->front()));
        events_->pop_front();
        if (last(taken.back())) return taken;
      }
      if (std::chrono::steady_clock::now() > end) return std::nullopt;
      loop_.spin(10ms);
    }
  }
  bool ended() const { return *ended_ && events_->empty(); }
  // Runs the loop until the room's events have ended with none left over, or `timeout` passed.
  bool wait_ended(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    return loop_.spin_until([this] { return ended(); }, timeout);
  }
  void close();
  // Lets go of the room without closing it, as an owner that is done with it may.
  void drop_room() { connection_.room.reset(); }

 private:
  Loop& loop_;
  room::Connection connection_;
  std::shared_ptr<std::deque<room::RoomEvent>> events_ = std::make_shared<std::deque<room::RoomEvent>>();
  std::shared_ptr<bool> ended_ = std::make_shared<bool>(false);
};

// Connects or fails the test.
std::unique_ptr<ClientRoom> join_room(Loop& loop, MediaServer& server, const std::string& identity,
                                      const std::string& room, room::RoomOptions options = {});

// What the test run's speakers play (the null sink's monitor) while it lives, handed over buffer by
// buffer on the capture's thread. Each buffer is stamped by the capture's own timing (the sound
// server's clock, which counts the monitor's audio as played once the sink plays it), not by when
// it reached us: the monitor hands audio over as the sink takes it in, a little before it plays.
class SpeakerMonitor {
 public:
  struct Buffer {
    double played;         // wall clock (ms) when its first sample played
    double arrived;        // wall clock (ms) when it reached us
    const float* samples;  // mono, 48 kHz
    std::size_t count;
    bool lost_before;  // the capture dropped samples just before it (a busy machine)
  };
  explicit SpeakerMonitor(std::function<void(const Buffer&)> on_buffer);
  ~SpeakerMonitor();
  SpeakerMonitor(const SpeakerMonitor&) = delete;
  SpeakerMonitor& operator=(const SpeakerMonitor&) = delete;

 private:
  void on_sample(GstAppSink* sink);
  std::function<void(const Buffer&)> on_buffer_;
  GstElement* pipeline_;
  bool started_ = false;
};

// Samples (f32 mono 48 kHz) from a file the peer recorded.
std::vector<float> read_samples(const std::string& path);
// About `seconds` of what the test run's speakers play, from the null sink's monitor.
std::vector<float> capture_speakers(Loop& loop, double seconds);

}  // namespace talvenne::test
