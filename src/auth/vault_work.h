// Exchanges whose answer must reach the vault: a pairing and a token refresh. Once the engine has
// answered one, it has moved on (a rotated refresh token, a new device), so shutdown waits for
// those under way rather than drop them halfway.
#pragma once

namespace talvenne::auth {

// Marks one such exchange under way while it lives.
class VaultWork {
 public:
  VaultWork();
  ~VaultWork();
  VaultWork(const VaultWork&) = delete;
  VaultWork& operator=(const VaultWork&) = delete;
};

bool vault_work_under_way();

}  // namespace talvenne::auth
