// Which connection a request goes out on: a request that changes something is never sent twice,
// and requests to this computer never pass through a proxy. Both against listeners of the test's own.
#include <gtest/gtest.h>

#include "engine_test_support.h"
#include "raw_server.h"

namespace talvenne::engine {
namespace {

using test::run_coroutine;
using testing::RawServer;
using testing::ScopedEnv;

Result<http::HttpResponse> send(http::HttpClient& http, std::string method, std::string url,
                                std::optional<std::string> body = {}) {
  std::vector<std::pair<std::string, std::string>> headers;
  if (body) headers.emplace_back("Content-Type", "application/json");
  return run_coroutine(
      http.send(http::HttpRequest{std::move(method), std::move(url), std::move(headers), std::move(body)}));
}

// A kept-alive connection that the server closes after reading the request, before any answer
// byte, is exactly where a client could quietly send the request again.
TEST(Connections, ChangingRequestsGoOutOnceOnAFreshConnection) {
  struct Case {
    std::string method;
    std::optional<std::string> body;
  };
  const Case cases[] = {{"POST", R"({"numberId":"l","to":"+1"})"}, {"POST", std::nullopt}, {"DELETE", std::nullopt}};
  for (const auto& c : cases) {
    std::atomic<bool> closed{false};
    RawServer server([&](const RawServer::Seen& seen) { return seen.method == "GET" || closed.exchange(true); });
    http::HttpClient http;
    auto first = send(http, "GET", server.url("/v1/agent/me"));
    ASSERT_TRUE(first.ok()) << first.error().joined();

    const std::string url = server.url("/v1/agent/calls");
    auto changed = send(http, c.method, url, c.body);
    ASSERT_FALSE(changed.ok()) << c.method << ": went through on a second try";
    EXPECT_EQ(changed.error().text(), "error sending request for url (" + url + ")");

    // GETs keep using the connection that was kept alive.
    auto again = send(http, "GET", server.url("/v1/agent/me"));
    ASSERT_TRUE(again.ok()) << again.error().joined();

    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), 3u) << c.method;
    EXPECT_EQ(seen[1].method, c.method);
    EXPECT_EQ(seen[1].body, c.body.value_or(""));
    EXPECT_NE(seen[1].connection, seen[0].connection) << c.method << " went out on a reused connection";
    EXPECT_EQ(seen[2].connection, seen[0].connection);
  }
}

// Every way curl finds a proxy in the environment, pointed at a listener that must see nothing.
TEST(Connections, RequestsToThisComputerNeverUseAProxy) {
  RawServer proxy([](const RawServer::Seen&) { return false; });
  RawServer engine;
  const std::string proxy_url = "http://127.0.0.1:" + std::to_string(proxy.port());
  ScopedEnv http_proxy("http_proxy", proxy_url), https_proxy("https_proxy", proxy_url),
      https_upper("HTTPS_PROXY", proxy_url), all_proxy("all_proxy", proxy_url), all_upper("ALL_PROXY", proxy_url),
      no_proxy("no_proxy", std::nullopt), no_upper("NO_PROXY", std::nullopt);
  http::HttpClient http;
  const std::string port = std::to_string(engine.port());
  for (const std::string host : {"127.0.0.1", "localhost", "LocalHost"}) {
    const std::string url = "http://" + host + ":" + port + "/v1/agent/calls/c7/take";
    auto answer = send(http, "POST", url);
    ASSERT_TRUE(answer.ok()) << url << ": " << answer.error().joined();
    EXPECT_EQ(answer->status, 200) << url;
  }
  EXPECT_EQ(engine.seen().size(), 3u);
  EXPECT_EQ(proxy.connections(), 0u);
  EXPECT_TRUE(proxy.seen().empty());

  // Requests to other computers still follow the proxy settings (the proxy here refuses them).
  auto outside = send(http, "GET", "https://engine.example/v1/agent/me");
  ASSERT_FALSE(outside.ok());
  const auto seen = proxy.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "CONNECT");
  EXPECT_EQ(seen[0].target, "engine.example:443");
}

}  // namespace
}  // namespace talvenne::engine
