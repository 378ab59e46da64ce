// Exchanges whose answer must reach the vault: a pairing and a token refresh. Once the engine has
// answered one, it has moved on (a rotated refresh token, a new device), so shutdown waits for
// those under way rather than drop them halfway.
#pragma once

#include <atomic>
#include <memory>
#include <utility>

namespace talvenne::auth {

// How many such exchanges are under way. Owned by whoever waits for them at shutdown, and handed
// to each part that starts one.
class VaultWorkTally {
 public:
  bool under_way() const { return count_.load() > 0; }

 private:
  friend class VaultWork;
  std::atomic<int> count_{0};
};

// Marks one such exchange under way on its tally while it lives.
class VaultWork {
 public:
  explicit VaultWork(std::shared_ptr<VaultWorkTally> tally) : tally_(std::move(tally)) { tally_->count_.fetch_add(1); }
  ~VaultWork() { tally_->count_.fetch_sub(1); }
  VaultWork(const VaultWork&) = delete;
  VaultWork& operator=(const VaultWork&) = delete;

 private:
  std::shared_ptr<VaultWorkTally> tally_;
};

}  // namespace talvenne::auth
