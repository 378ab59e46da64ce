/*
 * Sends the engine's JSON requests and turns each answer into typed data or an error. Bearer
 * requests run through one helper that checks the address, gets a token, sends, then tests the
 * answer and parses its envelope; thin wrappers choose the path, the parser and what missing data
 * means. The client object holds the token state they share, behind a coroutine lock. Pairing
 * stays outside that path: it has no token yet and proves a device key instead.
 */
#include "engine/engine_client.h"

#include "auth/dpop.h"
#include "base/url_text.h"
#include "http/paths.h"

namespace talvenne::engine {
namespace {

// The application version the engine is told when pairing: part of the pairing contract, kept
// apart from the program's own version (base/version.h).
constexpr std::string_view app_version = "0.1.1";

// The answer of an authorised request, or its failure in the fixed order: URL, token, send, 401,
// unreadable body, success false.
template <class T>
using EnvelopeResult = Result<records::Envelope<T>>;

// The parameters taken by reference stay valid because each caller awaits the call in the same
// expression that makes its temporaries.
template <class T>
boost::asio::awaitable<EnvelopeResult<T>> send_authorised(
    EngineClient& client, std::string_view method, const std::string& path, const std::optional<nlohmann::json>& body,
    records::ReadResult<records::Envelope<T>> (*parse)(std::string_view)) {
  const std::string url = client.engine_url() + path;
  // Checked before a token is asked for, so a refused address neither causes a refresh nor
  // receives a bearer token.
  if (auto allowed = http::check_engine_url(url); !allowed) co_return std::move(allowed).error();
  auto token = co_await client.access_token();
  if (!token) co_return std::move(token).error();

  http::HttpRequest request;
  request.method = std::string(method);
  request.url = url;
  request.headers.emplace_back("Authorization", "Bearer " + *token);
  if (body) {
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = records::compact_json(*body);
  }
  auto answer = co_await client.http().send(std::move(request));
  if (!answer) co_return std::move(answer).error();
  // Tested before the body, so a 401 whose body broke off or cannot be parsed still means signed
  // out.
  if (answer->status == 401) co_return signed_out_error();
  if (answer->body_error) co_return unreadable_answer_error(path, answer->status, *answer->body_error);
  auto envelope = parse(answer->body);
  if (!envelope) co_return unreadable_answer_error(path, answer->status, http::decoding_error_text(url));
  // No other status is tested: a 404 or 500 with a readable envelope is judged by success alone,
  // so the engine's own message reaches the caller.
  if (!envelope->success) {
    if (envelope->message) co_return error_from_text(*envelope->message);
    co_return error_from_text("HTTP " + status_text(answer->status));
  }
  co_return std::move(*envelope);
}

// Path and body are taken by value because the wrappers below return this coroutine unawaited. It
// starts only when awaited, after the wrappers' temporaries are gone, so its frame must own them.
// The method stays a view and needs a literal.
Awaitable acknowledged(EngineClient& client, std::string_view method, std::string path,
                       std::optional<nlohmann::json> body = std::nullopt) {
  auto answer = co_await engine_request(client, method, std::move(path), std::move(body));
  if (!answer) co_return std::move(answer).error();
  co_return Result<void>();
}

}  // namespace

// The address and device id are copied before state is moved from. Members are initialised in
// declaration order, so token_state_ must stay declared after them.
EngineClient::EngineClient(std::shared_ptr<http::HttpClient> http, auth::TokenState state,
                           std::shared_ptr<platform::CredentialStore> vault)
    : engine_url_(state.credentials.engine_url),
      device_id_(state.credentials.device_id),
      http_(std::move(http)),
      vault_(std::move(vault)),
      token_state_(std::move(state)) {}

boost::asio::awaitable<Result<std::string>> EngineClient::access_token() {
  // Held until the coroutine ends, so a second caller waits and then works from the state the
  // first one left, not from the same old token.
  auto guard = co_await token_lock_.lock();
  co_return co_await auth::fresh_access_token(token_state_, *http_, vault_);
}

void EngineClient::drop_unsaved_credentials() { token_state_.pending_save->drop(); }

std::shared_ptr<EngineClient> new_engine_client(std::shared_ptr<http::HttpClient> http, auth::TokenState state,
                                                std::shared_ptr<platform::CredentialStore> vault) {
  return std::make_shared<EngineClient>(std::move(http), std::move(state), std::move(vault));
}

// Missing data is no failure here: the caller gets a success holding nullopt, which acknowledged
// relies on.
AwaitableResult<std::optional<nlohmann::json>> engine_request(EngineClient& client, std::string_view method,
                                                              std::string path, std::optional<nlohmann::json> body) {
  auto envelope = co_await send_authorised<nlohmann::json>(client, method, path, body, &records::parse_ack_answer);
  if (!envelope) co_return std::move(envelope).error();
  co_return std::move(envelope->data);
}

AwaitableResult<records::RoomToken> request_room_token(EngineClient& client, std::string path,
                                                       std::optional<nlohmann::json> body) {
  auto envelope =
      co_await send_authorised<records::RoomToken>(client, "POST", path, body, &records::parse_room_token_answer);
  if (!envelope) co_return std::move(envelope).error();
  // The caller chose the path, so the error names it; the helper only borrowed the string, which
  // is still whole here.
  if (!envelope->data) co_return error_from_text(path + ": answer had no data");
  co_return std::move(*envelope->data);
}

AwaitableResult<records::DeskView> get_desk_view(EngineClient& client) {
  auto envelope = co_await send_authorised<records::DeskView>(client, "GET", "/v1/agent/me", std::nullopt,
                                                              &records::parse_desk_answer);
  if (!envelope) co_return std::move(envelope).error();
  if (!envelope->data) co_return error_from_static_text("desk: answer had no data");
  co_return std::move(*envelope->data);
}

AwaitableResult<records::StationView> get_station_view(EngineClient& client) {
  auto envelope = co_await send_authorised<records::StationView>(client, "GET", "/v1/agent/station", std::nullopt,
                                                                 &records::parse_station_answer);
  if (!envelope) co_return std::move(envelope).error();
  if (!envelope->data) co_return error_from_static_text("station: answer had no data");
  co_return std::move(*envelope->data);
}

// The text is read only once the coroutine runs, so it must live until the result is awaited.
AwaitableResult<std::optional<std::vector<records::Found>>> search_directory(EngineClient& client,
                                                                             std::string_view text) {
  auto envelope = co_await send_authorised<std::vector<records::Found>>(client, "GET", http::search_path(text),
                                                                        std::nullopt, &records::parse_search_answer);
  if (!envelope) co_return std::move(envelope).error();
  co_return std::move(envelope->data);
}

// Not a coroutine itself: both texts are copied into the JSON during the call, so the caller's
// views may end before the result is awaited.
Awaitable dial_number(EngineClient& client, std::string_view number_id, std::string_view to) {
  return acknowledged(client, "POST", "/v1/agent/calls",
                      nlohmann::json{{"numberId", std::string(number_id)}, {"to", std::string(to)}});
}

Awaitable forget_device(EngineClient& client) { return acknowledged(client, "DELETE", "/v1/agent/device"); }

Awaitable decline_call(EngineClient& client, std::string_view call_id, std::string_view reason) {
  return acknowledged(client, "POST", http::call_path(call_id, "decline"),
                      nlohmann::json{{"reason", std::string(reason)}});
}

// Only the id is escaped; the action enters the path as it stands, so it must be a fixed word.
Awaitable call_action(EngineClient& client, std::string_view call_id, std::string_view action) {
  return acknowledged(client, "POST", http::call_path(call_id, action));
}

Awaitable set_available(EngineClient& client) { return acknowledged(client, "POST", "/v1/agent/available"); }

Awaitable end_shift(EngineClient& client) { return acknowledged(client, "DELETE", "/v1/agent/shift"); }

AwaitableResult<records::Tokens> pair_device(http::HttpClient& http, std::string engine_url, std::string_view code,
                                             std::string_view device_name, const auth::DeviceKey& key) {
  // An address ending in a slash would otherwise give "//v1/agent/pair".
  const std::string url = trim_trailing_slashes(engine_url) + "/v1/agent/pair";
  if (auto allowed = http::check_engine_url(url); !allowed) co_return std::move(allowed).error();
  // The proof is bound to the method and address, so both must equal those of the request below;
  // one url string serves the two.
  auto proof = auth::build_dpop_proof(key, "POST", url);
  if (!proof) co_return std::move(proof).error();
  http::HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.headers = {{"DPoP", *proof}, {"Content-Type", "application/json"}};
  request.body = records::compact_json({{"appVersion", std::string(app_version)},
                                        {"code", std::string(code)},
                                        {"deviceName", std::string(device_name)},
                                        {"platform", "windows"}});
  auto answer = co_await http.send(std::move(request));
  if (!answer) co_return std::move(answer).error();
  // Whatever the status, 401 included, the answer is a token answer.
  co_return auth::read_tokens_answer(*answer);
}

}  // namespace talvenne::engine
