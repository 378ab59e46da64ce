// Access tokens: the cached bearer token, refreshed with the stored refresh token and a DPoP
// proof when it is missing or within the margin (90 s) of expiry. The rotated refresh token goes
// to the vault before the new access token is used.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "auth/vault_work.h"
#include "base/clock.h"
#include "base/result.h"
#include "http/http_client.h"
#include "platform/credential_store.h"
#include "records/records.h"

namespace talvenne::auth {

using TimePoint = Clock::steady_time;

// A rotated refresh token the vault did not take: tried again on a short timer until it does,
// and counted as vault work all the while, so shutdown waits for it too; at shutdown's last call
// it is tried once more at once.
class PendingSave {
 public:
  // Saves `record`; a refusal keeps it for the retries.
  Result<void> save(platform::CredentialStore& vault, const records::Credentials& record);
  // True once per run of retries: a record waits and no retry runs yet.
  bool claim_retry();
  // One retry; true when nothing is left to save (and the retries end). After the `last` one the
  // retries end either way.
  bool retry_once(platform::CredentialStore& vault, bool last = false);
  // Sign-out: the entry is gone, and what was waiting must not bring it back.
  void drop();

 private:
  std::mutex mutex_;
  std::optional<records::Credentials> record_;  // the newest record the vault has not taken
  bool retrying_ = false;
  bool dropped_ = false;
};

struct TokenOptions {
  // Expiry is measured on this clock.
  std::shared_ptr<Clock> clock = system_clock();
  // A token this close to its expiry is replaced before use.
  std::chrono::seconds refresh_margin{90};
  // A refresh under way is counted here, for shutdown to wait on.
  std::shared_ptr<VaultWorkTally> vault_work = std::make_shared<VaultWorkTally>();
  // How soon a save the vault refused is tried again.
  std::chrono::seconds save_retry{2};
};

struct TokenState {
  records::Credentials credentials;
  std::string access_token;  // empty: none cached
  TimePoint expires_at{};
  TokenOptions options;
  std::shared_ptr<PendingSave> pending_save = std::make_shared<PendingSave>();

  // Loaded from the vault: the first authorised request refreshes.
  static TokenState from_vault(records::Credentials credentials, TokenOptions options = {});
  // Right after pairing, with the pairing answer's token.
  static TokenState after_pairing(records::Credentials credentials, const records::Tokens& tokens,
                                  TokenOptions options = {});
};

// now + seconds, held at the clock's end instead of running past it.
TimePoint expiry_after(TimePoint now, std::uint64_t seconds);

// The cached token, or a new one from POST {engine_url}/v1/agent/token. The caller holds the token
// lock across the whole call.
boost::asio::awaitable<Result<std::string>> fresh_access_token(TokenState& state, http::HttpClient& http,
                                                               std::shared_ptr<platform::CredentialStore> vault);

// The pairing and token answers: {"success": true, "data": Tokens}, whatever the status.
Result<records::Tokens> read_tokens_answer(const http::HttpResponse& answer);

}  // namespace talvenne::auth
