// The one inbox shape: an unbounded, ordered, thread-safe queue that a coroutine awaits.
//
// Any thread may push; one consumer takes values in push order on its own executor (single-threaded
// or a strand). end() closes
// the mailbox: later pushes are dropped, and next() gives nullopt once everything pushed before
// has been taken. Copies share one mailbox. wait_any() lets one consumer wait on several.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <deque>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace talvenne {

// A consumer's wake-up: notified from any thread, awaited on the consumer's executor.
class Wakeup {
 public:
  explicit Wakeup(boost::asio::any_io_executor executor)
      : executor_(executor), timer_(executor, boost::asio::steady_timer::time_point::max()) {}

  void notify() {
    std::weak_ptr<Flag> weak = flag_;
    boost::asio::post(executor_, [weak, this] {
      if (auto flag = weak.lock()) {
        flag->raised = true;
        timer_.cancel();
      }
    });
  }

  // Returns once notify() has run since the last wait; throws operation_aborted when the awaiting
  // coroutine is cancelled (so a wait can lose a race without taking anything).
  boost::asio::awaitable<void> wait() {
    while (!flag_->raised) {
      boost::system::error_code ec;
      co_await timer_.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
      auto state = co_await boost::asio::this_coro::cancellation_state;
      if (state.cancelled() != boost::asio::cancellation_type::none)
        throw boost::system::system_error(boost::asio::error::operation_aborted);
    }
    flag_->raised = false;
  }

 private:
  struct Flag {
    bool raised = false;
  };
  boost::asio::any_io_executor executor_;
  boost::asio::steady_timer timer_;
  // Posted notifications hold only this, so a wake-up may go away with notifications in flight.
  std::shared_ptr<Flag> flag_ = std::make_shared<Flag>();
};

template <class T>
class Mailbox {
  struct State {
    std::mutex mutex;
    std::deque<T> queue;
    bool ended = false;
    std::vector<std::weak_ptr<Wakeup>> waiters;
  };

 public:
  Mailbox() : state_(std::make_shared<State>()) {}

  void push(T value) const {
    std::vector<std::shared_ptr<Wakeup>> wake;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->ended) return;
      state_->queue.push_back(std::move(value));
      wake = live_waiters();
    }
    for (auto& w : wake) w->notify();
  }

  void end() const {
    std::vector<std::shared_ptr<Wakeup>> wake;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->ended) return;
      state_->ended = true;
      wake = live_waiters();
    }
    for (auto& w : wake) w->notify();
  }

  // Ended and nothing left to take.
  bool finished() const {
    std::lock_guard lock(state_->mutex);
    return state_->ended && state_->queue.empty();
  }
  bool ready() const {
    std::lock_guard lock(state_->mutex);
    return state_->ended || !state_->queue.empty();
  }

  std::optional<T> try_next() const {
    std::lock_guard lock(state_->mutex);
    if (state_->queue.empty()) return std::nullopt;
    T value = std::move(state_->queue.front());
    state_->queue.pop_front();
    return value;
  }

  // Drops everything queued so far; the mailbox stays open.
  std::size_t clear() const {
    std::lock_guard lock(state_->mutex);
    auto n = state_->queue.size();
    state_->queue.clear();
    return n;
  }

  // The next value, or nullopt once ended and drained. Cancellable: a cancelled wait takes nothing.
  boost::asio::awaitable<std::optional<T>> next() const {
    for (;;) {
      if (auto value = try_next()) co_return value;
      if (finished()) co_return std::nullopt;
      auto wakeup = std::make_shared<Wakeup>(co_await boost::asio::this_coro::executor);
      Subscription sub(*this, wakeup);
      if (ready()) continue;
      co_await wakeup->wait();
    }
  }

  // Registers a wake-up raised by every later push or end, for as long as the subscription lives.
  class Subscription {
   public:
    Subscription(const Mailbox& mailbox, std::shared_ptr<Wakeup> wakeup) : state_(mailbox.state_), wakeup_(wakeup) {
      std::lock_guard lock(state_->mutex);
      state_->waiters.push_back(wakeup_);
    }
    ~Subscription() {
      std::lock_guard lock(state_->mutex);
      auto& w = state_->waiters;
      w.erase(std::remove_if(w.begin(), w.end(),
                             [&](const std::weak_ptr<Wakeup>& p) { return p.expired() || p.lock() == wakeup_; }),
              w.end());
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

   private:
    std::shared_ptr<State> state_;
    std::shared_ptr<Wakeup> wakeup_;
  };

 private:
  std::vector<std::shared_ptr<Wakeup>> live_waiters() const {
    std::vector<std::shared_ptr<Wakeup>> out;
    for (auto& w : state_->waiters)
      if (auto p = w.lock()) out.push_back(p);
    return out;
  }
  std::shared_ptr<State> state_;
};

// Waits until at least one of the mailboxes has a value or has ended. Cancellable. The caller
// then scans them (from a start of its own choosing) with try_next() and finished().
template <class... M>
boost::asio::awaitable<void> wait_any(const M&... mailboxes) {
  auto wakeup = std::make_shared<Wakeup>(co_await boost::asio::this_coro::executor);
  std::vector<std::shared_ptr<void>> subs{std::make_shared<typename M::Subscription>(mailboxes, wakeup)...};
  while (!(mailboxes.ready() || ...)) co_await wakeup->wait();
}

}  // namespace talvenne
