// A one-shot condition a coroutine on the strand can await with a deadline.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "room/room_error.h"

namespace talvenne::room {

// Each waiting coroutine sleeps on a timer set to its own deadline, and settling the gate cancels
// those timers to wake them early. The first open() or fail() wins and later calls change nothing;
// a timeout leaves the gate pending.
class Gate {
 public:
  explicit Gate(boost::asio::any_io_executor executor) : executor_(std::move(executor)) {}

  bool is_open() const { return state_ == State::Open; }
  void open() {
    if (state_ != State::Pending) return;
    state_ = State::Open;
    wake();
  }
  void fail(RoomError error) {
    if (state_ != State::Pending) return;
    error_ = std::move(error);
    state_ = State::Failed;
    wake();
  }

  // nullopt once open; the failure, or a timeout naming `what` at the deadline.
  boost::asio::awaitable<std::optional<RoomError>> wait(std::chrono::steady_clock::time_point deadline,
                                                        std::string what) {
    if (state_ == State::Pending) {
      boost::asio::steady_timer timer(executor_, deadline);
      waiters_.push_back(&timer);
      boost::system::error_code ec;
      // A cancelled timer completes with operation_aborted, caught in ec instead of thrown; state_
      // alone tells why the wait ended.
      co_await timer.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
      // The timer lives in this coroutine's frame, so its pointer must go before the timer does.
      waiters_.erase(std::remove(waiters_.begin(), waiters_.end(), &timer), waiters_.end());
    }
    // Settling just as the deadline expires still beats the timeout.
    if (state_ == State::Open) co_return std::nullopt;
    if (state_ == State::Failed) co_return error_;
    co_return timeout_error(what);
  }

 private:
  enum class State { Pending, Open, Failed };
  void wake() {
    // cancel() only queues the completions, so no waiter erases itself from waiters_ during this
    // loop.
    for (auto* timer : waiters_) timer->cancel();
  }
  boost::asio::any_io_executor executor_;
  State state_ = State::Pending;
  std::optional<RoomError> error_;
  std::vector<boost::asio::steady_timer*> waiters_;
};

}  // namespace talvenne::room
