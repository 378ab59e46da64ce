// Coroutines spawned on one executor (the room's strand) that are cancelled together and awaited
// together. Each task has a cancellation signal of its own, bound where it is spawned, so a task
// spawned while an older one is still on its way out never loses its slot to it.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <exception>
#include <iterator>
#include <list>
#include <memory>
#include <vector>

namespace talvenne::room {

class TaskGroup {
 public:
  explicit TaskGroup(boost::asio::any_io_executor executor) : state_(std::make_shared<State>(std::move(executor))) {}
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  // A task's failure ends that task alone; its cancellation (operation_aborted) is expected.
  void spawn(boost::asio::awaitable<void> task) {
    auto& running = state_->running;
    auto stop = running.emplace(running.end());
    boost::asio::co_spawn(state_->executor, std::move(task),
                          boost::asio::bind_cancellation_slot(stop->slot(), [state = state_, stop](std::exception_ptr) {
                            // The task's frame is gone: so must be its cancellation handler.
                            stop->slot().clear();
                            state->running.erase(stop);
                            if (state->running.empty())
                              for (auto* waiter : state->waiters) waiter->cancel();
                          }));
  }

  // Every running task is cancelled where it waits; one that already finished is left alone.
  void cancel() {
    auto& running = state_->running;
    for (auto it = running.begin(); it != running.end();) {
      auto next = std::next(it);
      it->emit(boost::asio::cancellation_type::all);
      it = next;
    }
  }

  std::size_t running() const { return state_->running.size(); }

  // Returns once no task runs; at once when none does. Throws operation_aborted when the waiter
  // is cancelled first.
  boost::asio::awaitable<void> idle() {
    auto state = state_;
    while (!state->running.empty()) {
      boost::asio::steady_timer timer(state->executor, boost::asio::steady_timer::time_point::max());
      state->waiters.push_back(&timer);
      boost::system::error_code ignored;
      co_await timer.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ignored));
      std::erase(state->waiters, &timer);
      auto cancelled = (co_await boost::asio::this_coro::cancellation_state).cancelled();
      if (!state->running.empty() && cancelled != boost::asio::cancellation_type::none)
        throw boost::system::system_error(boost::asio::error::operation_aborted);
    }
  }

 private:
  struct State {
    explicit State(boost::asio::any_io_executor ex) : executor(std::move(ex)) {}
    boost::asio::any_io_executor executor;
    std::list<boost::asio::cancellation_signal> running;
    std::vector<boost::asio::steady_timer*> waiters;
  };
  std::shared_ptr<State> state_;
};

}  // namespace talvenne::room
