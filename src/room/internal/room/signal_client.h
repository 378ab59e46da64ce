// The signalling connection: protobuf messages over one WebSocket (TLS or plain), the join
// handshake, pings and the watchdog. Lives on the room's strand.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/strand.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "base/clock.h"
#include "base/mailbox.h"
#include "base/result.h"
#include "livekit_min.pb.h"
#include "room/gate.h"
#include "room/room_error.h"
#include "room/signal_url.h"

namespace talvenne::room {

class SignalClient : public std::enable_shared_from_this<SignalClient> {
 public:
  using Strand = boost::asio::strand<boost::asio::any_io_executor>;
  // `close_timeout`: how long close() waits for the queue to go out and for the server's close.
  SignalClient(Strand strand, std::shared_ptr<Clock> clock, std::chrono::milliseconds close_timeout);
  ~SignalClient();

  // Connects, upgrades and reads the first message, which must be the join.
  boost::asio::awaitable<Result<livekit::JoinResponse, RoomError>> join(const SignalUrl& url, const std::string& token);
  // Resumes the session of participant `sid`: the first message must be the reconnect; a leave
  // there is the server refusing (a Protocol error), and the client must join in full.
  boost::asio::awaitable<Result<livekit::ReconnectResponse, RoomError>> resume(const SignalUrl& url,
                                                                               const std::string& token,
                                                                               const std::string& sid);
  // Hands every later message to on_message; on_end once when the connection is gone (not
  // after close() or abort()). Pings every interval; silence for `timeout` counts as gone.
  void start(std::function<void(livekit::SignalResponse)> on_message, std::function<void(std::string)> on_end,
             std::chrono::seconds ping_interval, std::chrono::seconds ping_timeout);
  // Queued, and written in order by the one writer once joined.
  void send(const livekit::SignalRequest& request);
  // Sends what is queued, then closes with code 1000; both within the close timeout.
  boost::asio::awaitable<void> close();
  // Drops the connection at once; pending operations fail.
  void abort();
  // Joined or resumed, and not lost, closed or aborted since.
  bool up() const { return opened_ && !finished_; }

 private:
  struct Socket;
  // Connects, upgrades to `target` and reads the first message.
  boost::asio::awaitable<Result<livekit::SignalResponse, RoomError>> open(const SignalUrl& url,
                                                                          const std::string& token,
                                                                          const std::string& target);
  boost::asio::awaitable<void> reader();
  boost::asio::awaitable<void> writer();
  boost::asio::awaitable<void> pinger(std::chrono::seconds interval, std::chrono::seconds timeout);
  boost::asio::awaitable<Result<void, RoomError>> close_socket();
  void lost(std::string why);
  void stop_tasks();

  Strand strand_;
  std::shared_ptr<Clock> clock_;
  std::chrono::milliseconds close_timeout_;
  std::unique_ptr<Socket> socket_;
  Mailbox<std::string> outbox_;
  Gate writer_done_;
  // Bound where each task is spawned; emitted to stop it.
  boost::asio::cancellation_signal stop_reader_, stop_writer_, stop_pinger_;
  bool opened_ = false;    // the first message was read
  bool finished_ = false;  // closed, aborted or lost: no more callbacks
  Clock::steady_time last_heard_;
  std::function<void(livekit::SignalResponse)> on_message_;
  std::function<void(std::string)> on_end_;
};

}  // namespace talvenne::room
