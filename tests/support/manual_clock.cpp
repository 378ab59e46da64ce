/*
 * Keeps a steady and a wall time that move only on request, and suspends coroutines until the
 * steady one reaches their deadline. sleep_until registers a sleeper and waits on a timer set too
 * far ahead to expire by itself; advance moves the time, takes the due sleepers off the list and
 * posts their wake-ups. A mutex guards both times and the list, while a sleeper's flag is left to
 * its own executor.
 */
#include "manual_clock.h"

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>

namespace talvenne::test {

struct ManualClock::Sleeper {
  Sleeper(boost::asio::any_io_executor ex, steady_time at)
      : executor(ex), deadline(at), timer(ex, boost::asio::steady_timer::time_point::max()) {}
  boost::asio::any_io_executor executor;
  steady_time deadline;
  boost::asio::steady_timer timer;
  bool fired = false;  // touched on the sleeper's executor only
};

ManualClock::ManualClock(wall_time wall) : now_(std::chrono::hours(1000)), wall_(wall) {}

Clock::steady_time ManualClock::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

Clock::wall_time ManualClock::wall_now() const {
  std::lock_guard lock(mutex_);
  return wall_;
}

boost::asio::awaitable<void> ManualClock::sleep_until(steady_time deadline) {
  auto sleeper = std::make_shared<Sleeper>(co_await boost::asio::this_coro::executor, deadline);
  {
    std::lock_guard lock(mutex_);
    // Check and registration share one lock, so an advance from another thread cannot fall between
    // them and leave the sleeper unwoken.
    if (now_ >= deadline) co_return;
    sleepers_.push_back(sleeper);
  }
  boost::system::error_code ec;
  co_await sleeper->timer.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
  {
    std::lock_guard lock(mutex_);
    std::erase_if(sleepers_, [&](const auto& s) { return s.lock() == sleeper; });
  }
  // A wake-up also ends the wait by cancelling the timer; only advance sets fired, so a
  // cancellation from elsewhere surfaces as operation_aborted.
  if (!sleeper->fired) throw boost::system::system_error(boost::asio::error::operation_aborted);
}

void ManualClock::advance(duration by) {
  std::vector<std::shared_ptr<Sleeper>> due;
  {
    std::lock_guard lock(mutex_);
    now_ += by;
    wall_ += std::chrono::duration_cast<wall_time::duration>(by);
    std::erase_if(sleepers_, [&](const auto& weak) {
      auto s = weak.lock();
      if (s && s->deadline <= now_) due.push_back(s);
      return !s || s->deadline <= now_;
    });
  }
  // Equal deadlines keep the order in which they were registered. With sleepers due at +3 s and +1
  // s, advancing by 5 s posts the +1 s one first.
  std::stable_sort(due.begin(), due.end(), [](auto& a, auto& b) { return a->deadline < b->deadline; });
  for (auto& s : due)
    boost::asio::post(s->executor, [s] {
      s->fired = true;
      s->timer.cancel();
    });
}

void ManualClock::set_wall(wall_time wall) {
  std::lock_guard lock(mutex_);
  wall_ = wall;
}

std::size_t ManualClock::sleepers() const {
  std::lock_guard lock(mutex_);
  return std::count_if(sleepers_.begin(), sleepers_.end(), [](const auto& s) { return !s.expired(); });
}

bool ManualClock::sleeping_until(steady_time deadline) const {
  std::lock_guard lock(mutex_);
  return std::any_of(sleepers_.begin(), sleepers_.end(), [&](const auto& weak) {
    auto s = weak.lock();
    return s && s->deadline == deadline;
  });
}

}  // namespace talvenne::test
