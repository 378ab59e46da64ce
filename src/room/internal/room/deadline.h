// Deadlines as awaited races against the room's clock.
//
// within() runs an operation against a deadline; the loser is cancelled and awaited, so nothing
// outlives the frame that started the race. An operation that cannot be cancelled by Asio alone
// (a socket handshake, a whole join) is given an abort that makes it finish early.
#pragma once

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/multiple_exceptions.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include <exception>
#include <functional>
#include <optional>

#include "base/clock.h"
#include "base/kept_result.h"

namespace talvenne::room {

// Runs `op`; when the awaiting coroutine is cancelled while `op` runs, calls `abort`, which must
// make `op` finish soon. Cancellation that comes after `op` finished does nothing.
inline boost::asio::awaitable<void> abort_on_cancel(boost::asio::awaitable<void> op, std::function<void()> abort) {
  namespace asio = boost::asio;
  auto executor = co_await asio::this_coro::executor;
  // Named, not made inside the co_await: GCC 12 destroys such temporaries twice.
  auto initiation = [executor](auto handler, asio::awaitable<void> op, std::function<void()> abort) {
    auto slot = asio::get_associated_cancellation_slot(handler);
    if (slot.is_connected()) slot.assign([abort = std::move(abort)](asio::cancellation_type) { abort(); });
    asio::co_spawn(executor, std::move(op), [handler = std::move(handler)](std::exception_ptr e) mutable {
      auto slot = asio::get_associated_cancellation_slot(handler);
      if (slot.is_connected()) slot.clear();
      std::move(handler)(e);
    });
  };
  co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(std::exception_ptr)>(
      std::move(initiation), asio::use_awaitable, std::move(op), std::move(abort));
}

// The result of `op` when it finished by itself, or a success it reached as the deadline came;
// nullopt when the deadline (or the cancellation of the caller) stopped it first.
template <class T>
boost::asio::awaitable<std::optional<T>> within(Clock& clock, Clock::steady_time deadline, boost::asio::awaitable<T> op,
                                                std::function<void()> abort = {}) {
  using namespace boost::asio::experimental::awaitable_operators;
  std::optional<T> out;
  bool aborted = false;
  boost::asio::awaitable<void> run = keep_result(std::move(op), out);
  if (abort)
    run = abort_on_cancel(std::move(run), [&aborted, abort = std::move(abort)] {
      aborted = true;
      abort();
    });
  try {
    co_await (std::move(run) || clock.sleep_until(deadline));
  } catch (const boost::asio::multiple_exceptions&) {
  } catch (const boost::system::system_error&) {
  }
  // An aborted operation's own answer is only the aftermath of the abort, unless it succeeded.
  if (out && aborted && !out->ok()) out.reset();
  co_return out;
}

}  // namespace talvenne::room
