// The signalling connection: protobuf messages over one WebSocket (TLS or plain), the join
// handshake, pings and the watchdog. Lives on the room's strand.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/strand.hpp>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "livekit_min.pb.h"
#include "room/room_error.h"
#include "room/signal_url.h"

namespace talvenne::room {

class SignalClient : public std::enable_shared_from_this<SignalClient> {
 public:
  using Strand = boost::asio::strand<boost::asio::any_io_executor>;
  explicit SignalClient(Strand strand);
  ~SignalClient();

  // Connects, upgrades and reads the first message, which must be the join.
  boost::asio::awaitable<std::variant<livekit::JoinResponse, RoomError>> join(const SignalUrl& url,
                                                                               const std::string& token);
  // Hands every later message to on_message; on_end once when the connection is gone (not
  // after close() or abort()). Pings every interval; silence for `timeout` counts as gone.
  void start(std::function<void(livekit::SignalResponse)> on_message, std::function<void(std::string)> on_end,
             std::chrono::seconds ping_interval, std::chrono::seconds ping_timeout);
  void send(const livekit::SignalRequest& request);
  // Sends what is queued, then closes with code 1000.
  boost::asio::awaitable<void> close();
  // Drops the connection at once; pending operations fail.
  void abort();

 private:
  struct Socket;
  boost::asio::awaitable<void> reader();
  boost::asio::awaitable<void> writer();
  boost::asio::awaitable<void> pinger(std::chrono::seconds interval, std::chrono::seconds timeout);
  void lost(std::string why);

  Strand strand_;
  std::unique_ptr<Socket> socket_;
  std::deque<std::string> outbox_;
  bool writing_ = false;
  bool finished_ = false;  // closed, aborted or lost: no more callbacks
  std::chrono::steady_clock::time_point last_heard_;
  std::function<void(livekit::SignalResponse)> on_message_;
  std::function<void(std::string)> on_end_;
};

}  // namespace talvenne::room
