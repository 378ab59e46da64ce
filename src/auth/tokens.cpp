#include "auth/tokens.h"

#include "auth/device_key.h"
#include "auth/dpop.h"
#include "auth/vault.h"
#include "auth/vault_work.h"
#include "base/log.h"
#include "http/paths.h"

namespace talvenne::auth {

TokenState TokenState::from_vault(engine::Credentials credentials, TokenOptions options) {
  if (!options.clock) options.clock = system_clock();
  const auto now = options.clock->now();
  return TokenState{std::move(credentials), "", now, std::move(options)};
}

TokenState TokenState::after_pairing(engine::Credentials credentials, const engine::Tokens& tokens,
                                     TokenOptions options) {
  if (!options.clock) options.clock = system_clock();
  const auto expires = expiry_after(options.clock->now(), tokens.expiresIn);
  return TokenState{std::move(credentials), tokens.accessToken, expires, std::move(options)};
}

TimePoint expiry_after(TimePoint now, std::uint64_t lifetime) {
  const auto room = std::chrono::duration_cast<std::chrono::seconds>(TimePoint::max() - now).count();
  if (lifetime >= static_cast<std::uint64_t>(room)) return TimePoint::max();
  return now + std::chrono::seconds(static_cast<std::int64_t>(lifetime));
}

Result<engine::Tokens> read_tokens_answer(const engine::HttpResponse& answer) {
  if (answer.body_error) return unreadable_token_answer_error(answer.status, *answer.body_error);
  auto value = engine::parse_json_value(answer.body);
  if (!value) return unreadable_token_answer_error(answer.status, engine::decoding_error_text(answer.url));
  const nlohmann::json& json = *value;
  if (json.is_object()) {
    auto success = json.find("success");
    if (success != json.end() && success->is_boolean() && success->get<bool>()) {
      auto data = json.find("data");
      auto tokens = engine::tokens_from_value(data == json.end() ? nlohmann::json() : *data);
      if (!tokens) return error_from_json_error(tokens.error().message);
      return std::move(*tokens);
    }
    auto message = json.find("message");
    if (message != json.end() && message->is_string()) return error_from_text(message->get<std::string>());
  }
  return error_from_static_text("the engine refused");
}

boost::asio::awaitable<Result<std::string>> fresh_access_token(TokenState& state, engine::HttpClient& http,
                                                               platform::CredentialStore& vault) {
  auto& clock = *state.options.clock;
  if (!state.access_token.empty() && clock.now() + state.options.refresh_margin < state.expires_at)
    co_return state.access_token;

  auto key = decode_device_key(state.credentials);
  if (!key) co_return std::move(key).error();
  const std::string url = state.credentials.engine_url + "/v1/agent/token";
  if (auto allowed = engine::check_engine_url(url); !allowed) co_return std::move(allowed).error();
  auto proof = build_dpop_proof(*key, "POST", url);
  if (!proof) co_return std::move(proof).error();

  engine::HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.headers = {{"DPoP", *proof}, {"Content-Type", "application/json"}};
  request.body = engine::compact_json({{"refreshToken", state.credentials.refresh_token}});
  const VaultWork under_way(state.options.vault_work);
  auto answer = co_await http.send(std::move(request));
  if (!answer) co_return std::move(answer).error();
  if (answer->status == 401) co_return signed_out_error();
  auto tokens = read_tokens_answer(*answer);
  if (!tokens) co_return std::move(tokens).error();

  state.credentials.refresh_token = tokens->refreshToken;
  auto saved = save_credentials(vault, state.credentials);
  // The engine has rotated already, so the new access token is good either way; a failed save
  // is tried again at the next refresh, which saves the whole record anew.
  state.access_token = tokens->accessToken;
  state.expires_at = expiry_after(clock.now(), tokens->expiresIn);
  if (!saved) {
    log::logger(log::main_target)->warn("the new refresh token could not be kept: {}", saved.error().joined());
    co_return std::move(saved).error();
  }
  co_return state.access_token;
}

}  // namespace talvenne::auth
