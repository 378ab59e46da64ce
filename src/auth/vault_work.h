// Exchanges whose answer must reach the vault: a pairing, a token refresh and a rotated refresh
// token the vault refused once. Once the engine has answered one, it has moved on (a rotated
// refresh token, a new device), so shutdown waits for those under way rather than drop them halfway.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "base/mailbox.h"

namespace talvenne::auth {

// How many such exchanges are under way. Owned by whoever waits for them at shutdown, and handed
// to each part that starts one.
class VaultWorkTally {
 public:
  bool under_way() const {
    std::lock_guard lock(mutex_);
    return count_ > 0;
  }
  // Called, on the thread that ends it, whenever the last exchange under way ends: how a waiter
  // learns of it without asking again and again. Empty to stop.
  void on_idle(std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
  }
  // Shutdown's last call, once the session has ended or been told to: work that waits to try
  // again (a save the vault refused) tries once more now instead, and such work begun later
  // tries at once.
  void last_call() const { last_call_.end(); }
  // Completes at the last call, at once after it; cancellable.
  boost::asio::awaitable<void> until_last_call() const { (void)co_await last_call_.next(); }

 private:
  friend class VaultWork;
  void begin() {
    std::lock_guard lock(mutex_);
    ++count_;
  }
  void end() {
    std::function<void()> wake;
    {
      std::lock_guard lock(mutex_);
      if (--count_ == 0) wake = wake_;
    }
    if (wake) wake();
  }

  mutable std::mutex mutex_;
  int count_ = 0;
  std::function<void()> wake_;
  Mailbox<bool> last_call_;  // nothing is ever pushed: its end is the call
};

// Marks one such exchange under way on its tally while it lives.
class VaultWork {
 public:
  explicit VaultWork(std::shared_ptr<VaultWorkTally> tally) : tally_(std::move(tally)) { tally_->begin(); }
  ~VaultWork() { tally_->end(); }
  VaultWork(const VaultWork&) = delete;
  VaultWork& operator=(const VaultWork&) = delete;

 private:
  std::shared_ptr<VaultWorkTally> tally_;
};

}  // namespace talvenne::auth
