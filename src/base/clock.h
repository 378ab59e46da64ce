// The one time source: every delay, tick and deadline of the program goes through a Clock, so
// tests drive time by hand instead of sleeping.
//
// A deadline is a race: co_await (operation() || clock.sleep_until(deadline)) with Asio's awaitable
// operators; the loser is cancelled, and a cancelled sleep takes nothing with it.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <memory>

namespace talvenne {

class Clock {
 public:
  using steady_time = std::chrono::steady_clock::time_point;
  using wall_time = std::chrono::system_clock::time_point;
  using duration = std::chrono::steady_clock::duration;

  virtual ~Clock() = default;
  // Monotonic time, for delays, ticks and deadlines.
  virtual steady_time now() const = 0;
  // The calendar time, for texts and time stamps.
  virtual wall_time wall_now() const = 0;
  // Completes once now() has reached `deadline` (at once when it has); throws operation_aborted
  // when the awaiting coroutine is cancelled.
  virtual boost::asio::awaitable<void> sleep_until(steady_time deadline) = 0;

  boost::asio::awaitable<void> sleep_for(duration delay) { return sleep_until(now() + delay); }
};

// The machine's clocks, shared by everything that is not a test.
std::shared_ptr<Clock> system_clock();

}  // namespace talvenne
