// The vault entry that keeps this computer's credentials (service "velmora-talvenne", user "device").
#pragma once

#include <optional>

#include "base/result.h"
#include "platform/credential_store.h"
#include "records/records.h"

namespace talvenne::auth {

inline constexpr std::string_view vault_service = "velmora-talvenne";
inline constexpr std::string_view vault_user = "device";

// None for every problem: no store, no entry, a text that is no valid record. Nothing is deleted.
std::optional<records::Credentials> load_credentials(platform::CredentialStore& store);
Result<void> save_credentials(platform::CredentialStore& store, const records::Credentials& credentials);
// Every failure is ignored.
void delete_credentials(platform::CredentialStore& store);

// The same on this computer's own credential store.
std::optional<records::Credentials> load_credentials();
Result<void> save_credentials(const records::Credentials& credentials);
void delete_credentials();

}  // namespace talvenne::auth
