/*
 * Moves one credentials record between its text form and a single entry in a credential store.
 * Load, save and delete each open that entry afresh under the same service and user, so they all
 * meet at one place and keep nothing between calls. The overloads without a store argument get the
 * system's store and pass it on.
 */
#include "auth/vault.h"

namespace talvenne::auth {

std::optional<records::Credentials> load_credentials(platform::CredentialStore& store) {
  auto entry = store.open(vault_service, vault_user);
  if (!entry) return std::nullopt;
  auto text = (*entry)->read();
  if (!text) return std::nullopt;
  // A damaged entry stays where it is until it is replaced or deleted.
  auto credentials = records::parse_credentials(*text);
  if (!credentials) return std::nullopt;
  return std::move(*credentials);
}

Result<void> save_credentials(platform::CredentialStore& store, const records::Credentials& credentials) {
  auto entry = store.open(vault_service, vault_user);
  if (!entry) return wrap_error("no password vault on this computer", entry.error());
  // An open that fails and a write that fails are wrapped in different words, so the error tells
  // which step stopped the save.
  if (auto written = (*entry)->write(records::credentials_text(credentials)); !written)
    return wrap_error("could not save to the password vault", written.error());
  return {};
}

void delete_credentials(platform::CredentialStore& store) {
  auto entry = store.open(vault_service, vault_user);
  if (!entry) return;
  (void)(*entry)->remove();
}

std::optional<records::Credentials> load_credentials() {
  return load_credentials(*platform::system_credential_store());
}

Result<void> save_credentials(const records::Credentials& credentials) {
  return save_credentials(*platform::system_credential_store(), credentials);
}

void delete_credentials() { delete_credentials(*platform::system_credential_store()); }

}  // namespace talvenne::auth
