// A lock for coroutines: a waiting task yields to its executor instead of blocking a thread.
// Ownership passes straight to the next waiter, in the order they came.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace talvenne::engine {

// Lets coroutines hold something one at a time. lock() suspends until its turn and returns a
// Guard, whose release or destruction frees the lock or hands it to the longest waiting task. The
// mutex covers only the flag and the queue, never a holder's work. Guards and waiters point back
// to the lock, so it must outlive them.
class AsyncLock {
 public:
  // Held while it lives.
  class Guard {
   public:
    explicit Guard(AsyncLock* lock) : lock_(lock) {}
    Guard(Guard&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)) {}
    Guard& operator=(Guard&&) = delete;
    ~Guard() { release(); }
    void release() {
      // Emptying the pointer first makes a second release, or the destructor after one, do
      // nothing.
      if (auto* lock = std::exchange(lock_, nullptr)) lock->unlock();
    }

   private:
    AsyncLock* lock_;
  };

  template <class Token>
  auto async_lock(Token&& token) {
    return boost::asio::async_initiate<Token, void()>(
        [this](auto handler) {
          // Keeps the waiter's executor from running out of work while the handler sits in the
          // queue.
          auto work = boost::asio::make_work_guard(boost::asio::get_associated_executor(handler));
          using Handler = decltype(handler);
          // std::function needs a copyable callable and the handler may be move-only, so both are
          // shared.
          auto shared = std::make_shared<std::pair<Handler, decltype(work)>>(std::move(handler), std::move(work));
          auto resume = [shared] {
            auto executor = shared->second.get_executor();
            // Posted, not called, so a waiter never runs inside the releasing task's unlock.
            boost::asio::post(executor, [shared]() mutable {
              std::move(shared->first)();
              shared->second.reset();
            });
          };
          std::unique_lock lock(mutex_);
          if (!held_) {
            held_ = true;
            lock.unlock();
            resume();
            return;
          }
          waiters_.push_back(std::move(resume));
        },
        token);
  }

  boost::asio::awaitable<Guard> lock() {
    co_await async_lock(boost::asio::use_awaitable);
    co_return Guard(this);
  }

 private:
  void unlock() {
    std::function<void()> next;
    {
      std::lock_guard lock(mutex_);
      if (waiters_.empty()) {
        held_ = false;
        return;
      }
      // held_ stays true: if A releases while B and C wait, B owns the lock at once and no
      // newcomer gets in between.
      next = std::move(waiters_.front());
      waiters_.pop_front();
    }
    next();
  }

  std::mutex mutex_;
  bool held_ = false;
  std::deque<std::function<void()>> waiters_;
};

}  // namespace talvenne::engine
