// Request addresses and the token-answer reader, without a network.
#include <gtest/gtest.h>

#include "auth/tokens.h"
#include "http/paths.h"

namespace talvenne::http {
namespace {

// Each pair is an id and the single path segment it must turn into. A slash, "?" or "#" left raw
// would split the path or begin a query or fragment, so "a/b" becomes "a%2Fb". "." and ".." are
// escaped whole because URL handling resolves them as dot segments, while "..." has no such
// meaning and stays. Non-ASCII text is escaped byte by byte in UTF-8, so "é" gives two escapes.
TEST(Paths, IdsStayOneSegment) {
  const std::pair<std::string, std::string> cases[] = {
      {"c1", "c1"},       {"CA-12_x.y~z", "CA-12_x.y~z"},
      {"a/b", "a%2Fb"},   {"a?b#c", "a%3Fb%23c"},
      {"100%", "100%25"}, {".", "%2E"},
      {"..", "%2E%2E"},   {"...", "..."},
      {"é", "%C3%A9"},    {"", ""},
  };
  for (const auto& [id, segment] : cases) EXPECT_EQ(path_segment(id), segment) << id;
  EXPECT_EQ(call_path("c-7", "call-back"), "/v1/agent/calls/c-7/call-back");
  // A space in the query value becomes %20, not "+".
  EXPECT_EQ(search_path("ann lee 12"), "/v1/agent/search?digits=ann%20lee%2012");
  EXPECT_EQ(search_path("zoë"), "/v1/agent/search?digits=zo%C3%AB");
}

TEST(Paths, EngineUrls) {
  for (const char* url : {"https://engine.example", "https://10.0.0.1:8443/base", "http://127.0.0.1:9000",
                          "http://localhost:9000", "http://[::1]:9000", "HTTPS://Engine.Example", "http://LOCALHOST"}) {
    EXPECT_TRUE(check_engine_url(url).ok()) << url;
  }
  for (const char* url : {"http://engine.example", "http://127.0.0.2", "http://10.0.0.1", "ftp://127.0.0.1",
                          "ws://localhost", "engine.example", ""}) {
    EXPECT_FALSE(check_engine_url(url).ok()) << url;
  }
}

TEST(TokenAnswer, Reading) {
  const std::string url = "https://e.example/v1/agent/token";
  struct Case {
    int status;
    std::string body;
    std::string error;  // empty: Tokens
  };
  const std::string data = R"({"deviceId":"d","accessToken":"a","expiresIn":60,"refreshToken":"r"})";
  // The success flag in the body decides, not the HTTP status: 403 with success true still yields
  // tokens. The flag must be the boolean true, and when the key appears twice the later one
  // counts. A refusal shows the engine's message only if it is a string, so 42 falls back to the
  // fixed text. The status reaches the error only when the body is not JSON.
  const Case cases[] = {
      {200, R"({"success":true,"data":)" + data + "}", ""},
      {403, R"({"success":true,"data":)" + data + "}", ""},
      {200, R"({"success":false,"success":true,"data":)" + data + "}", ""},
      {200, R"({"success":false})", "the engine refused"},
      {200, R"({"success":"true","data":)" + data + "}", "the engine refused"},
      {200, R"({"success":false,"message":42})", "the engine refused"},
      {200, R"({"data":)" + data + "}", "the engine refused"},
      {200, R"([true])", "the engine refused"},
      {400, R"({"success":false,"message":"That code is not valid."})", "That code is not valid."},
      {200, R"({"success":true})", "invalid type: null, expected struct Tokens"},
      {200, R"({"success":true,"data":{"deviceId":"d"}})", "missing field `accessToken`"},
      {502, "<html/>", "HTTP 502 Bad Gateway, unreadable answer (error decoding response body for url (" + url + "))"},
      {200, "", "HTTP 200 OK, unreadable answer (error decoding response body for url (" + url + "))"},
  };
  for (const auto& c : cases) {
    HttpResponse answer{c.status, url, c.body, std::nullopt};
    auto tokens = auth::read_tokens_answer(answer);
    if (c.error.empty()) {
      EXPECT_TRUE(tokens.ok()) << c.body << ": " << (tokens ? "" : tokens.error().joined());
    } else {
      // Stops the test here, since the next lines read error(), which needs a failed result.
      ASSERT_FALSE(tokens.ok()) << c.body;
      EXPECT_EQ(tokens.error().joined(), c.error) << c.body;
      // None of these failures, the 400 refusal included, may read as a signed-out device.
      EXPECT_FALSE(tokens.error().is_signed_out());
    }
  }
}

}  // namespace
}  // namespace talvenne::http
