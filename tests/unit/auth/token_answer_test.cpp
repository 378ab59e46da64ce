// The token answer's reader, without a network.
#include <gtest/gtest.h>

#include "auth/tokens.h"

namespace talvenne::auth {
namespace {

// The success flag in the body decides, not the HTTP status: the 403 row with success true still
// gives tokens, while a 200 without a boolean true is refused. When success is given twice, the
// last one counts. The refusal text is the answer's own message if that is a string, so 42 is
// passed over for the fixed text. The status is named when the body is not JSON at all.
TEST(TokenAnswer, Reading) {
  const std::string url = "https://e.example/v1/agent/token";
  struct Case {
    int status;
    std::string body;
    std::string error;  // empty: Tokens
  };
  const std::string data = R"({"deviceId":"d","accessToken":"a","expiresIn":60,"refreshToken":"r"})";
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
    http::HttpResponse answer{c.status, url, c.body, std::nullopt};
    auto tokens = read_tokens_answer(answer);
    if (c.error.empty()) {
      EXPECT_TRUE(tokens.ok()) << c.body << ": " << (tokens ? "" : tokens.error().joined());
    } else {
      // Stops here if tokens came back, since the next lines read the error.
      ASSERT_FALSE(tokens.ok()) << c.body;
      EXPECT_EQ(tokens.error().joined(), c.error) << c.body;
      // A refusal, even with status 400, must not be taken for a signed-out computer.
      EXPECT_FALSE(tokens.error().is_signed_out());
    }
  }
}

}  // namespace
}  // namespace talvenne::auth
