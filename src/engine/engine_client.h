// Requests to the engine: the authorised sequence every bearer request follows, the endpoints the
// program calls, and the pairing request.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "auth/device_key.h"
#include "auth/tokens.h"
#include "base/result.h"
#include "engine/async_lock.h"
#include "http/http_client.h"
#include "platform/credential_store.h"
#include "records/records.h"

namespace talvenne::engine {

class EngineClient {
 public:
  EngineClient(std::shared_ptr<http::HttpClient> http, auth::TokenState state,
               std::shared_ptr<platform::CredentialStore> vault);

  const std::string& engine_url() const { return engine_url_; }
  const std::string& device_id() const { return device_id_; }
  http::HttpClient& http() const { return *http_; }

  // Takes the token lock for the whole check, a refresh over the network included.
  boost::asio::awaitable<Result<std::string>> access_token();
  // Sign-out: a rotated token still waiting for the vault is not saved any more.
  void drop_unsaved_credentials();

 private:
  const std::string engine_url_;
  const std::string device_id_;
  const std::shared_ptr<http::HttpClient> http_;
  const std::shared_ptr<platform::CredentialStore> vault_;
  AsyncLock token_lock_;
  auth::TokenState token_state_;  // only under token_lock_
};

std::shared_ptr<EngineClient> new_engine_client(std::shared_ptr<http::HttpClient> http, auth::TokenState state,
                                                std::shared_ptr<platform::CredentialStore> vault);

using Awaitable = boost::asio::awaitable<Result<void>>;
template <class T>
using AwaitableResult = boost::asio::awaitable<Result<T>>;

// Any bearer request; the answer's data, present or not. (g++ 12 cannot compile a braced JSON
// literal inside a co_await expression: build the body first.)
AwaitableResult<std::optional<nlohmann::json>> engine_request(EngineClient& client, std::string_view method,
                                                              std::string path,
                                                              std::optional<nlohmann::json> body = std::nullopt);
// POST, no body; the grant in the answer's data.
AwaitableResult<records::RoomToken> request_room_token(EngineClient& client, std::string path,
                                                       std::optional<nlohmann::json> body = std::nullopt);
// GET /v1/agent/me; "desk: answer had no data" without data.
AwaitableResult<records::DeskView> get_desk_view(EngineClient& client);
// GET /v1/agent/station; "station: answer had no data" without data.
AwaitableResult<records::StationView> get_station_view(EngineClient& client);
// GET /v1/agent/search?digits=...; none when the answer had no list.
AwaitableResult<std::optional<std::vector<records::Found>>> search_directory(EngineClient& client,
                                                                             std::string_view text);

Awaitable dial_number(EngineClient& client, std::string_view number_id, std::string_view to);
Awaitable forget_device(EngineClient& client);
Awaitable decline_call(EngineClient& client, std::string_view call_id, std::string_view reason);
Awaitable call_action(EngineClient& client, std::string_view call_id, std::string_view action);  // hangup, call-back
Awaitable set_available(EngineClient& client);
Awaitable end_shift(EngineClient& client);

// POST {engine_url}/v1/agent/pair with a DPoP proof of the new key; no bearer token.
AwaitableResult<records::Tokens> pair_device(http::HttpClient& http, std::string engine_url, std::string_view code,
                                             std::string_view device_name, const auth::DeviceKey& key);

}  // namespace talvenne::engine
