// Awaits a coroutine and keeps its value in an optional the caller owns.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <optional>

namespace talvenne {

// For a race or a spawn whose completion cannot carry the value: co_spawn would make a default one
// for a coroutine that throws, and a Result has none.
template <class T>
boost::asio::awaitable<void> keep_result(boost::asio::awaitable<T> op, std::optional<T>& out) {
  out.emplace(co_await std::move(op));
}

}  // namespace talvenne
