/*
 * Backs Clock with the standard steady and system clocks and an Asio timer, behind one instance
 * shared by the whole process.
 */
#include "base/clock.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace talvenne {
namespace {

class SystemClock final : public Clock {
 public:
  steady_time now() const override { return std::chrono::steady_clock::now(); }
  wall_time wall_now() const override { return std::chrono::system_clock::now(); }
  boost::asio::awaitable<void> sleep_until(steady_time deadline) override {
    // The timer sits on the awaiting coroutine's executor, so the sleep needs no thread of its
    // own.
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, deadline);
    co_await timer.async_wait(boost::asio::use_awaitable);
  }
};

}  // namespace

std::shared_ptr<Clock> system_clock() {
  static const std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
  return clock;
}

}  // namespace talvenne
