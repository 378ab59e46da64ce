// A one-shot condition coroutines on the strand await: it opens once or fails once. Waits are
// cancellable, so a deadline is a race of wait() against the clock.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <optional>
#include <vector>

#include "base/result.h"
#include "room/room_error.h"

namespace talvenne::room {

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

  // Success once open, or the failure; throws operation_aborted when the waiter is cancelled.
  boost::asio::awaitable<Result<void, RoomError>> wait() {
    while (state_ == State::Pending) {
      boost::asio::steady_timer timer(executor_, boost::asio::steady_timer::time_point::max());
      waiters_.push_back(&timer);
      boost::system::error_code ec;
      co_await timer.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
      waiters_.erase(std::remove(waiters_.begin(), waiters_.end(), &timer), waiters_.end());
      auto cancelled = (co_await boost::asio::this_coro::cancellation_state).cancelled();
      if (state_ == State::Pending && cancelled != boost::asio::cancellation_type::none)
        throw boost::system::system_error(boost::asio::error::operation_aborted);
    }
    if (state_ == State::Open) co_return Result<void, RoomError>();
    co_return *error_;
  }

 private:
  enum class State { Pending, Open, Failed };
  void wake() {
    for (auto* timer : waiters_) timer->cancel();
  }
  boost::asio::any_io_executor executor_;
  State state_ = State::Pending;
  std::optional<RoomError> error_;
  std::vector<boost::asio::steady_timer*> waiters_;
};

}  // namespace talvenne::room
