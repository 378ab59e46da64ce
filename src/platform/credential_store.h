// The operating system's credential store: one secret text per (service, user) pair.
// Secret Service (libsecret) here; the Windows Credential Manager takes the same shape.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/result.h"

namespace talvenne::platform {

class CredentialEntry {
 public:
  virtual ~CredentialEntry() = default;
  // Fails when there is no entry or it cannot be read.
  virtual Result<std::string> read() = 0;
  // Creates or replaces the entry.
  virtual Result<void> write(std::string_view secret) = 0;
  // Fails when there is none.
  virtual Result<void> remove() = 0;
};

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // Fails when no credential store can be used.
  virtual Result<std::unique_ptr<CredentialEntry>> open(std::string_view service, std::string_view user) = 0;
};

// The store of this computer (the Secret Service here).
std::shared_ptr<CredentialStore> system_credential_store();

}  // namespace talvenne::platform
