// Runs a coroutine to its end on an io context, and hands back its result.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>

#include "base/kept_result.h"

namespace talvenne::test {

// Runs the context until `work` has finished (other work on it runs as it comes); what `work`
// throws is thrown here. A context that runs dry first is a test fault, thrown as such.
template <class T>
T run_coroutine(boost::asio::io_context& io, boost::asio::awaitable<T> work) {
  std::exception_ptr failure;
  bool done = false;
  const auto finish = [&](std::exception_ptr e) {
    failure = e;
    done = true;
  };
  [[maybe_unused]] std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
  if constexpr (std::is_void_v<T>)
    boost::asio::co_spawn(io, std::move(work), finish);
  else
    boost::asio::co_spawn(io, keep_result(std::move(work), result), finish);
  io.restart();
  while (!done && io.run_one()) {
  }
  if (!done) throw std::logic_error("the coroutine was still waiting when nothing was left to run");
  if (failure) std::rethrow_exception(failure);
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// The same on an io context of its own.
template <class T>
T run_coroutine(boost::asio::awaitable<T> work) {
  boost::asio::io_context io;
  return run_coroutine(io, std::move(work));
}

}  // namespace talvenne::test
