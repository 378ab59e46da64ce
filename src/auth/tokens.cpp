/*
 * Keeps an access token usable by trading the stored refresh token for a new pair when the current
 * one nears its expiry. fresh_access_token answers from TokenState while it can; otherwise it
 * signs a proof, asks the engine, updates the state and saves the credentials. A refused save goes
 * to PendingSave, shared between the state and a background task that retries until the record is
 * stored, dropped or the last call comes. Its mutex keeps saves and retries in order.
 */
#include "auth/tokens.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>

#include <memory>
#include <utility>

#include "auth/device_key.h"
#include "auth/dpop.h"
#include "auth/vault.h"
#include "auth/vault_work.h"
#include "base/log.h"
#include "http/paths.h"

namespace talvenne::auth {

// With an empty access token and an expiry of now, the first request for a token goes to the
// engine.
TokenState TokenState::from_vault(records::Credentials credentials, TokenOptions options) {
  if (!options.clock) options.clock = system_clock();
  const auto now = options.clock->now();
  return TokenState{std::move(credentials), "", now, std::move(options)};
}

TokenState TokenState::after_pairing(records::Credentials credentials, const records::Tokens& tokens,
                                     TokenOptions options) {
  if (!options.clock) options.clock = system_clock();
  const auto expires = expiry_after(options.clock->now(), tokens.expiresIn);
  return TokenState{std::move(credentials), tokens.accessToken, expires, std::move(options)};
}

// Adds the lifetime but stops at TimePoint::max(). The comparison is made unsigned, before the
// cast, so a huge lifetime cannot turn negative: with 100 seconds of room, 99 is added and 100
// gives the maximum.
TimePoint expiry_after(TimePoint now, std::uint64_t lifetime) {
  const auto room = std::chrono::duration_cast<std::chrono::seconds>(TimePoint::max() - now).count();
  if (lifetime >= static_cast<std::uint64_t>(room)) return TimePoint::max();
  return now + std::chrono::seconds(static_cast<std::int64_t>(lifetime));
}

// The success flag in the body decides, not the HTTP status. Missing data is passed on as JSON
// null, so it is reported as a JSON error; without success, the engine's own message is used if it
// is a string.
Result<records::Tokens> read_tokens_answer(const http::HttpResponse& answer) {
  if (answer.body_error) return unreadable_token_answer_error(answer.status, *answer.body_error);
  auto value = records::parse_json_value(answer.body);
  if (!value) return unreadable_token_answer_error(answer.status, http::decoding_error_text(answer.url));
  const nlohmann::json& json = *value;
  if (json.is_object()) {
    auto success = json.find("success");
    if (success != json.end() && success->is_boolean() && success->get<bool>()) {
      auto data = json.find("data");
      auto tokens = records::tokens_from_value(data == json.end() ? nlohmann::json() : *data);
      if (!tokens) return error_from_json_error(tokens.error().message);
      return std::move(*tokens);
    }
    auto message = json.find("message");
    if (message != json.end() && message->is_string()) return error_from_text(message->get<std::string>());
  }
  return error_from_static_text("the engine refused");
}

// Forgets the waiting record and stops later failed saves from leaving one. A running retry task
// finds nothing at its next turn and ends.
void PendingSave::drop() {
  std::lock_guard lock(mutex_);
  dropped_ = true;
  record_.reset();
}

Result<void> PendingSave::save(platform::CredentialStore& vault, const records::Credentials& record) {
  // Under the lock: a retry of an older record cannot land after this newer one.
  std::lock_guard lock(mutex_);
  auto saved = save_credentials(vault, record);
  if (saved)
    record_.reset();
  else if (!dropped_)
    record_ = record;
  return saved;
}

// True for one caller at a time, and only with a record waiting. The flag stays set until
// retry_once ends the task, so a second failed save does not start a second task.
bool PendingSave::claim_retry() {
  std::lock_guard lock(mutex_);
  return record_ && !std::exchange(retrying_, true);
}

// Returns true when the task should end: the record is stored, none is waiting, or this was the
// last try. The flag is cleared under the same lock, so a save that fails afterwards can claim a
// new task.
bool PendingSave::retry_once(platform::CredentialStore& vault, bool last) {
  std::lock_guard lock(mutex_);
  if (record_) {
    if (auto saved = save_credentials(vault, *record_); !saved) {
      if (!last) return false;
      log::logger(log::main_target)->warn("the new refresh token is lost at exit: {}", saved.error().joined());
      retrying_ = false;
      return true;
    }
    record_.reset();
    log::logger(log::main_target)->info("the new refresh token is kept in the vault now");
  }
  retrying_ = false;
  return true;
}

namespace {

// Counted (`under_way`, held for the task's life) from before it is spawned, so the tally never
// reads idle between the refused save and this task.
boost::asio::awaitable<void> keep_saving([[maybe_unused]] std::unique_ptr<VaultWork> under_way,
                                         std::shared_ptr<PendingSave> pending,
                                         std::shared_ptr<platform::CredentialStore> vault, TokenOptions options) {
  using namespace boost::asio::experimental::awaitable_operators;
  for (;;) {
    // Whichever wait ends first cancels the other. Index 1 means the last call came, which makes
    // the next try the final one.
    const auto woken = co_await (options.clock->sleep_for(options.save_retry) || options.vault_work->until_last_call());
    if (pending->retry_once(*vault, woken.index() == 1)) co_return;
  }
}

}  // namespace

boost::asio::awaitable<Result<std::string>> fresh_access_token(TokenState& state, http::HttpClient& http,
                                                               std::shared_ptr<platform::CredentialStore> vault) {
  auto& clock = *state.options.clock;
  // The token must outlast the margin: with a margin of 60 seconds, one with 61 left is reused and
  // one with 60 is refreshed.
  if (!state.access_token.empty() && clock.now() + state.options.refresh_margin < state.expires_at)
    co_return state.access_token;

  auto key = decode_device_key(state.credentials);
  if (!key) co_return std::move(key).error();
  const std::string url = state.credentials.engine_url + "/v1/agent/token";
  if (auto allowed = http::check_engine_url(url); !allowed) co_return std::move(allowed).error();
  auto proof = build_dpop_proof(*key, "POST", url);
  if (!proof) co_return std::move(proof).error();

  http::HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.headers = {{"DPoP", *proof}, {"Content-Type", "application/json"}};
  request.body = records::compact_json({{"refreshToken", state.credentials.refresh_token}});
  // Held from before the request until this coroutine ends, so the tally covers the time in which
  // a new refresh token exists but is not yet saved.
  const VaultWork under_way(state.options.vault_work);
  auto answer = co_await http.send(std::move(request));
  if (!answer) co_return std::move(answer).error();
  if (answer->status == 401) co_return signed_out_error();
  auto tokens = read_tokens_answer(*answer);
  if (!tokens) co_return std::move(tokens).error();

  // Replaced in memory even if the save fails, since the next refresh must send the new token.
  state.credentials.refresh_token = tokens->refreshToken;
  auto& pending = *state.pending_save;
  auto saved = pending.save(*vault, state.credentials);
  // The engine has rotated already, so the new access token is good either way; a failed save
  // is tried again on a timer (and by the next refresh, which saves the whole record anew).
  state.access_token = tokens->accessToken;
  state.expires_at = expiry_after(clock.now(), tokens->expiresIn);
  if (!saved) {
    log::logger(log::main_target)->warn("the new refresh token could not be kept: {}", saved.error().joined());
    // The task takes its own count before under_way is released, and shares ownership of what it
    // uses because it can outlive this call.
    if (pending.claim_retry())
      boost::asio::co_spawn(co_await boost::asio::this_coro::executor,
                            keep_saving(std::make_unique<VaultWork>(state.options.vault_work), state.pending_save,
                                        std::move(vault), state.options),
                            boost::asio::detached);
    // The caller sees the failed save, yet the next call can return the new access token from the
    // state without a request.
    co_return std::move(saved).error();
  }
  co_return state.access_token;
}

}  // namespace talvenne::auth
