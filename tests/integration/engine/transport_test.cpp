// The transport: HTTPS with a private CA trusted like a machine trusts one, and no request that
// hangs for ever.
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "engine_test_support.h"
#include "raw_server.h"

namespace talvenne::engine {
namespace {

using test::run_coroutine;

using testing::ScopedEnv;

TEST(Transport, HttpsWithTheTestCa) {
  test::EngineStandIn engine({.tls = true});
  ASSERT_EQ(engine.url().rfind("https://127.0.0.1:", 0), 0u);
  {
    ScopedEnv trust("SSL_CERT_FILE", engine.ca_file());
    auto signed_in = testing::sign_in(engine);
    auto desk = run_coroutine(get_desk_view(*signed_in.client));
    ASSERT_TRUE(desk.ok()) << desk.error().joined();
    EXPECT_EQ(desk->agent.name, "Ada Byron");
    testing::expect_every_proof_good(engine);
  }
  // Without the CA the certificate is not trusted: checks stay on.
  ScopedEnv system_store("SSL_CERT_FILE", "/etc/ssl/certs/ca-certificates.crt");
  http::HttpClient http;
  auto key = auth::make_device_key();
  auto refused = run_coroutine(pair_device(http, engine.url(), "123456", "Talvenne on x", *key));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), "error sending request for url (" + engine.url() + "/v1/agent/pair)");
  EXPECT_EQ(engine.requests().size(), 2u);  // only the pairing and the desk of the first part
}

TEST(Transport, StalledEngineFailsAndFreesTheTokenLock) {
  test::EngineStandIn engine;
  auto signed_in =
      testing::sign_in(engine, http::HttpClient::Options{std::chrono::seconds(10), std::chrono::seconds(1)});
  auto client = new_engine_client(signed_in.http, auth::TokenState::from_vault(signed_in.credentials), signed_in.vault);
  // The token request is accepted and never answered.
  engine.script({{"path", "/v1/agent/token"}, {"stall", true}});
  const auto start = std::chrono::steady_clock::now();
  auto stalled = run_coroutine(get_desk_view(*client));
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(stalled.ok());
  EXPECT_EQ(stalled.error().text(), "error sending request for url (" + engine.url() + "/v1/agent/token)");
  EXPECT_LT(waited, std::chrono::seconds(4));
  // The lock was released: the next request refreshes and goes through.
  EXPECT_EQ(stalled.error().joined(), stalled.error().text() + ": no progress for 1 s");
  auto next = run_coroutine(get_desk_view(*client));
  EXPECT_TRUE(next.ok()) << next.error().joined();

  engine.script({{"path", "/v1/agent/me"}, {"stall", true}});
  auto stalled_request = run_coroutine(get_desk_view(*client));
  ASSERT_FALSE(stalled_request.ok());
  EXPECT_EQ(stalled_request.error().text(), "error sending request for url (" + engine.url() + "/v1/agent/me)");
}

// At shutdown a request still under way ends as a failure before the client returns (its
// completion must not reach a runtime that is gone), and a later one fails at once.
TEST(Transport, ShutDownEndsWhatIsUnderWayAndFailsWhatComesLater) {
  test::EngineStandIn engine;
  engine.script({{"path", "/v1/agent/me"}, {"stall", true}});
  http::HttpClient http;
  std::optional<Result<http::HttpResponse>> under_way, later;
  http.start(http::HttpRequest{.method = "GET", .url = engine.url() + "/v1/agent/me"},
             [&](Result<http::HttpResponse> r) { under_way = std::move(r); });
  for (int i = 0; i < 500 && engine.requests().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(engine.requests().size(), 1u);
  http.shut_down();
  ASSERT_TRUE(under_way.has_value());
  ASSERT_FALSE(under_way->ok());
  EXPECT_EQ(under_way->error().joined(),
            "error sending request for url (" + engine.url() + "/v1/agent/me): the HTTP client has shut down");
  http.start(http::HttpRequest{.method = "GET", .url = engine.url() + "/v1/agent/me"},
             [&](Result<http::HttpResponse> r) { later = std::move(r); });
  ASSERT_TRUE(later.has_value());
  EXPECT_FALSE(later->ok());
  EXPECT_EQ(engine.requests().size(), 1u);
}

TEST(Transport, ConnectTimeout) {
  testing::FullListener listener;
  http::HttpClient http(http::HttpClient::Options{std::chrono::seconds(1), std::chrono::seconds(30)});
  const std::string url = listener.url("/v1/agent/me");
  const auto start = std::chrono::steady_clock::now();
  http::HttpRequest request{"GET", url, {}, std::nullopt};
  auto answer = run_coroutine(http.send(std::move(request)));
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().text(), "error sending request for url (" + url + ")");
  EXPECT_NE(answer.error().joined().find("Failed to connect"), std::string::npos) << answer.error().joined();
  EXPECT_LT(waited, std::chrono::seconds(5));
}

}  // namespace
}  // namespace talvenne::engine
