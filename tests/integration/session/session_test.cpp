// The session task end to end: the credentials check, pairing, the desk runs and the sign-out.
#include <QGuiApplication>

#include "base/log.h"
#include "session_fixture.h"

namespace talvenne::session::test {
namespace {

// The JWT header of the pair request's proof: it carries the key's public part.
std::string proof_key(const talvenne::test::RecordedRequest& request) {
  const std::string proof = request.header("DPoP");
  return proof.substr(0, proof.find('.'));
}

std::vector<talvenne::test::RecordedRequest> pair_requests(const talvenne::test::EngineStandIn& engine) {
  std::vector<talvenne::test::RecordedRequest> out;
  for (auto& r : engine.requests())
    if (r.path == "/v1/agent/pair") out.push_back(r);
  return out;
}

TEST_F(SessionRun, CodesKeepTheirDigitsAndMustHaveSix) {
  start(engine.url() + "/");
  ASSERT_TRUE(screen_is("pairing"));
  // The host without its scheme, a trailing "/" kept.
  EXPECT_EQ(prop("engine_host"), engine.url().substr(7) + "/");
  for (const char* bad : {"12345", "1234567", "", "abcdef", "12 34 5"}) {
    SCOPED_TRACE(bad);
    window.pairing().set_pairing_error(QString());
    codes.push(bad);
    ASSERT_TRUE(until([&] { return prop("pairing_error") == "The code has 6 digits."; }));
  }
  EXPECT_TRUE(pair_requests(engine).empty());

  codes.push(" 12-34 56 ");
  ASSERT_TRUE(until([&] { return stored().has_value(); }));
  const auto sent = pair_requests(engine);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0].dpop_ok) << sent[0].dpop_reason;
  const Json body = Json::parse(sent[0].body);
  EXPECT_EQ(sent[0].body.substr(0, 30), R"({"appVersion":"0.1.1","code":")");
  EXPECT_EQ(body["code"], "123456");
  EXPECT_EQ(body["platform"], "windows");
  EXPECT_FALSE(sent[0].has_header("Authorization"));
  ASSERT_TRUE(screen_is("idle"));
}

TEST_F(SessionRun, ARefusedPairingShowsTheEnginesWordsAndTheNextTryHasANewKey) {
  for (int status : {400, 401, 500})
    engine.script({{"method", "POST"},
                   {"path", "/v1/agent/pair"},
                   {"status", status},
                   {"json", {{"success", false}, {"message", "Code " + std::to_string(status) + " expired"}}}});
  start();
  ASSERT_TRUE(screen_is("pairing"));
  for (int status : {400, 401, 500}) {
    SCOPED_TRACE(status);
    codes.push("654321");
    ASSERT_TRUE(until([&] { return prop("pairing_error") == "Code " + std::to_string(status) + " expired"; }));
    EXPECT_FALSE(flag("pairing_busy"));
    EXPECT_EQ(prop("screen"), "pairing");
  }
  codes.push("654321");
  ASSERT_TRUE(until([&] { return stored().has_value(); }));
  const auto sent = pair_requests(engine);
  ASSERT_EQ(sent.size(), 4u);
  for (std::size_t i = 1; i < sent.size(); ++i) EXPECT_NE(proof_key(sent[i]), proof_key(sent[i - 1]));

  // The entry as stored, key by key in order; the key is the 32 secret bytes in base64url.
  auto entry = platform::system_credential_store()->open("velmora-talvenne", "device");
  ASSERT_TRUE(entry);
  auto text = (*entry)->read();
  ASSERT_TRUE(text);
  const auto saved = nlohmann::ordered_json::parse(*text);
  const Json device = engine.device();
  std::vector<std::string> keys;
  for (auto& [k, v] : saved.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"engine_url", "device_id", "kind", "key", "refresh_token"}));
  EXPECT_EQ(saved["engine_url"], engine.url());
  EXPECT_EQ(saved["device_id"], device["deviceId"]);
  EXPECT_EQ(saved["kind"], "PERSONAL");
  EXPECT_EQ(saved["key"].get<std::string>().size(), 43u);
  EXPECT_EQ(saved["refresh_token"], device["refreshToken"]);
}

// Stored credentials are used for the same URL with trailing "/" added; letter case counts.
TEST_F(SessionRun, StoredCredentialsMatchTheUrlWithoutItsTrailingSlashesAndWithItsCase) {
  start();
  pair();
  ASSERT_TRUE(screen_is("idle"));
  const std::string device_id = stored()->device_id;
  std::string upper = engine.url();
  upper.replace(0, 4, "HTTP");
  struct Case {
    std::string configured;
    std::string screen;
  };
  for (const Case& c : {Case{engine.url() + "/", "idle"}, Case{engine.url() + "///", "idle"}, Case{upper, "pairing"},
                        Case{engine.url(), "idle"}}) {
    SCOPED_TRACE(c.configured);
    window.set_screen(QString());
    start(c.configured);
    EXPECT_TRUE(screen_is(c.screen));
    settle();
    EXPECT_EQ(prop("screen"), c.screen);
    // Credentials for another URL stay in the vault.
    stop();
    ASSERT_TRUE(stored());
    EXPECT_EQ(stored()->device_id, device_id);
  }
}

// What start-up reads of an early vault answer to choose the window's first screen: pairing only
// when the answer is in and holds nothing usable; the answer itself is left for the session.
TEST(FirstScreen, AnEarlyVaultAnswerNamesPairingOnlyWithoutUsableCredentials) {
  const std::string url = "https://engine.example:8443/";
  const records::Credentials here{"https://engine.example:8443", "dev-1", "PERSONAL", "key", "refresh"};
  const records::Credentials elsewhere{"https://other.example", "dev-2", "PERSONAL", "key", "refresh"};
  struct Case {
    const char* what;
    std::optional<std::optional<records::Credentials>> answer;  // outer none: not answered yet
    std::optional<std::string> pairing_host;
  };
  const Case cases[] = {
      {"not answered yet", std::nullopt, std::nullopt},
      {"an empty vault", std::optional<records::Credentials>(), "engine.example:8443/"},
      {"another engine's entry", elsewhere, "engine.example:8443/"},
      {"this engine's entry", here, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Mailbox<std::optional<records::Credentials>> read;
    if (c.answer) read.push(*c.answer);
    EXPECT_EQ(pairing_comes_first(read, url), c.pairing_host);
    const auto left = read.try_next();
    ASSERT_EQ(left.has_value(), c.answer.has_value());
    if (left) {
      EXPECT_EQ(left->value_or(records::Credentials{}).device_id, c.answer->value_or(records::Credentials{}).device_id);
    }
    EXPECT_FALSE(read.try_next());
  }
}

}  // namespace
}  // namespace talvenne::session::test

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  talvenne::log::setup_logging();
  return RUN_ALL_TESTS();
}
