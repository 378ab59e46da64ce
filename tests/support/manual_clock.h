// A clock the test moves by hand. Sleepers wake when advance() passes their deadline, in deadline
// order, on their own executors; run the io context afterwards to let them go on.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>

#include <memory>
#include <mutex>
#include <vector>

#include "base/clock.h"

namespace talvenne::test {

class ManualClock final : public Clock {
 public:
  // Starts at an arbitrary fixed point, far from zero, and at the given calendar time.
  explicit ManualClock(wall_time wall = wall_time(std::chrono::seconds(1'780'000'000)));

  steady_time now() const override;
  wall_time wall_now() const override;
  boost::asio::awaitable<void> sleep_until(steady_time deadline) override;

  // Moves both clocks forward and wakes every sleeper now due.
  void advance(duration by);
  // Sets the calendar time alone (a jump of the wall clock; steady time is untouched).
  void set_wall(wall_time wall);
  // Sleepers still waiting.
  std::size_t sleepers() const;
  // Whether one of them waits for exactly this deadline.
  bool sleeping_until(steady_time deadline) const;

 private:
  struct Sleeper;
  mutable std::mutex mutex_;
  steady_time now_;
  wall_time wall_;
  // Held weakly: a sleeper's timer lives in its coroutine's frame, which its io_context may destroy
  // (with the frame) before this clock goes.
  std::vector<std::weak_ptr<Sleeper>> sleepers_;
};

}  // namespace talvenne::test
