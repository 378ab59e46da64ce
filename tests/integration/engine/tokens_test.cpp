// Access tokens against the stand-in: when a refresh happens, that it happens once, and what a
// refresh leaves in the vault.
#include <gtest/gtest.h>

#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include "auth/vault.h"
#include "engine_test_support.h"
#include "manual_clock.h"

namespace talvenne::engine {
namespace {

using test::run_coroutine;
using testing::count_path;
using testing::MemoryVault;
using testing::sign_in;

// A client whose credentials came from the vault, so its first request refreshes; its token
// expiry runs on `clock` when given.
std::shared_ptr<EngineClient> from_vault(const testing::SignedIn& signed_in, std::shared_ptr<Clock> clock = nullptr) {
  auth::TokenOptions options;
  if (clock) options.clock = clock;
  return new_engine_client(signed_in.http, auth::TokenState::from_vault(signed_in.credentials, options),
                           signed_in.vault);
}

TEST(Tokens, FiftyConcurrentRequestsShareOneRefresh) {
  test::EngineStandIn engine;
  auto signed_in = sign_in(engine);
  auto client = from_vault(signed_in);
  boost::asio::thread_pool pool(4);
  std::mutex mutex;
  std::vector<std::string> failures;
  std::vector<std::future<void>> pending;
  for (int i = 0; i < 50; ++i) {
    pending.push_back(boost::asio::co_spawn(
        pool,
        [&]() -> boost::asio::awaitable<void> {
          auto desk = co_await get_desk_view(*client);
          std::lock_guard lock(mutex);
          if (!desk) failures.push_back(desk.error().joined());
        },
        boost::asio::use_future));
  }
  for (auto& future : pending) future.get();
  pool.join();
  EXPECT_TRUE(failures.empty()) << failures.front();
  const auto requests = engine.requests();
  EXPECT_EQ(count_path(requests, "/v1/agent/token"), 1);
  EXPECT_EQ(count_path(requests, "/v1/agent/me"), 50);
  for (const auto& request : requests) {
    if (request.path == "/v1/agent/me") {
      EXPECT_EQ(request.header("Authorization"), "Bearer at-2");
    }
  }
  testing::expect_every_proof_good(engine);
}

TEST(Tokens, RotationIsSavedBeforeTheNewTokenIsUsed) {
  test::EngineStandIn engine;
  auto signed_in = sign_in(engine);
  auto client = from_vault(signed_in);
  bool checked = false;
  signed_in.vault->on_write = [&](const std::string& text) {
    // At the moment of the save nothing has used the new token yet.
    for (const auto& request : engine.requests()) EXPECT_NE(request.header("Authorization"), "Bearer at-2");
    EXPECT_NE(text.find(R"("refresh_token":"rt-2")"), std::string::npos);
    checked = true;
  };
  ASSERT_TRUE(run_coroutine(get_desk_view(*client)).ok());
  EXPECT_TRUE(checked);
  const auto requests = engine.requests();
  const auto& refresh = requests[requests.size() - 2];
  EXPECT_EQ(refresh.path, "/v1/agent/token");
  EXPECT_EQ(refresh.body, R"({"refreshToken":"rt-1"})");
  EXPECT_EQ(refresh.header("Content-Type"), "application/json");
  EXPECT_FALSE(refresh.has_header("Authorization"));
  EXPECT_TRUE(refresh.dpop_ok) << refresh.dpop_reason;
  EXPECT_EQ(*signed_in.vault->text, records::credentials_text(records::Credentials{
                                        signed_in.credentials.engine_url, signed_in.credentials.device_id, "PERSONAL",
                                        signed_in.credentials.key, "rt-2"}));
}

// Shutdown waits on the tally the options name: the rotated token is saved while it is counted there.
TEST(Tokens, RefreshIsCountedOnItsTallyUntilSaved) {
  test::EngineStandIn engine;
  auto signed_in = sign_in(engine);
  auth::TokenOptions options;
  const auto tally = options.vault_work;
  std::vector<bool> counted_at_save;
  signed_in.vault->on_write = [&](const std::string&) { counted_at_save.push_back(tally->under_way()); };
  auto client =
      new_engine_client(signed_in.http, auth::TokenState::from_vault(signed_in.credentials, options), signed_in.vault);
  EXPECT_FALSE(tally->under_way());
  ASSERT_TRUE(run_coroutine(get_desk_view(*client)).ok());
  EXPECT_EQ(counted_at_save, std::vector<bool>{true});
  EXPECT_FALSE(tally->under_way());
}

TEST(Tokens, MarginOfNinetySeconds) {
  test::EngineStandIn engine;
  auto signed_in = sign_in(engine);
  auto clock = std::make_shared<test::ManualClock>();
  auto state = auth::TokenState::from_vault(signed_in.credentials, {clock});
  state.access_token = "at-1";
  state.expires_at = clock->now() + std::chrono::seconds(91);
  auto kept = run_coroutine(auth::fresh_access_token(state, *signed_in.http, signed_in.vault));
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(*kept, "at-1");
  EXPECT_EQ(count_path(engine.requests(), "/v1/agent/token"), 0);

  clock->advance(std::chrono::seconds(1));
  auto renewed = run_coroutine(auth::fresh_access_token(state, *signed_in.http, signed_in.vault));
  ASSERT_TRUE(renewed.ok()) << renewed.error().joined();
  EXPECT_EQ(*renewed, "at-2");
  EXPECT_EQ(state.credentials.refresh_token, "rt-2");
  EXPECT_EQ(count_path(engine.requests(), "/v1/agent/token"), 1);

  // A lifetime of 90 s or less makes every request refresh first.
  engine.set_device({{"expiresIn", 90}});
  state.access_token.clear();
  ASSERT_TRUE(run_coroutine(auth::fresh_access_token(state, *signed_in.http, signed_in.vault)).ok());
  ASSERT_TRUE(run_coroutine(auth::fresh_access_token(state, *signed_in.http, signed_in.vault)).ok());
  EXPECT_EQ(count_path(engine.requests(), "/v1/agent/token"), 3);
  testing::expect_every_proof_good(engine);
}

TEST(Tokens, RefusedRefreshIsSignedOutAndChangesNothing) {
  test::EngineStandIn engine;
  auto signed_in = sign_in(engine);
  auto state = auth::TokenState::from_vault(signed_in.credentials);
  engine.script({{"path", "/v1/agent/token"}, {"status", 401}, {"raw", "{}"}});
  auto refused = run_coroutine(auth::fresh_access_token(state, *signed_in.http, signed_in.vault));
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().is_signed_out());
  EXPECT_EQ(state.credentials.refresh_token, "rt-1");
  EXPECT_TRUE(state.access_token.empty());
  EXPECT_EQ(signed_in.vault->writes, 0);

  // Through a request the sign-out comes out unchanged, and nothing else is sent.
  engine.script({{"path", "/v1/agent/token"}, {"status", 401}, {"raw", "{}"}});
  auto client = from_vault(signed_in);
  auto desk = run_coroutine(get_desk_view(*client));
  ASSERT_FALSE(desk.ok());
  EXPECT_TRUE(desk.error().is_signed_out());
  EXPECT_EQ(count_path(engine.requests(), "/v1/agent/me"), 0);

  // A refresh answer that is no token answer.
  engine.script({{"path", "/v1/agent/token"}, {"status", 200}, {"raw", R"({"success":"true"})"}});
  auto odd = run_coroutine(auth::fresh_access_token(state, *signed_in.http, signed_in.vault));
  ASSERT_FALSE(odd.ok());
  EXPECT_EQ(odd.error().joined(), "the engine refused");
}

TEST(Tokens, DamagedKeySendsNothing) {
  test::EngineStandIn engine;
  auto signed_in = sign_in(engine);
  auto credentials = signed_in.credentials;
  credentials.key = "";
  auto state = auth::TokenState::from_vault(credentials);
  auto failed = run_coroutine(auth::fresh_access_token(state, *signed_in.http, signed_in.vault));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().joined(), "the device key in the vault is damaged");
  credentials.key += "=";
  state = auth::TokenState::from_vault(credentials);
  EXPECT_EQ(run_coroutine(auth::fresh_access_token(state, *signed_in.http, signed_in.vault)).error().joined(),
            "bad base64");
  EXPECT_EQ(count_path(engine.requests(), "/v1/agent/token"), 0);
}

TEST(Tokens, FailedSaveStillUsesTheRotatedToken) {
  test::EngineStandIn engine;
  auto signed_in = sign_in(engine);
  auto clock = std::make_shared<test::ManualClock>();
  auto client = from_vault(signed_in, clock);
  // Fresh for one more second after the margin, so the test can see both the reuse and the
  // next refresh.
  engine.set_device({{"expiresIn", 91}});
  signed_in.vault->refuse_writes = true;
  auto first = run_coroutine(get_desk_view(*client));
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error().joined(), "could not save to the password vault: the store is locked");
  // The engine has rotated; the next request goes out with the new token, without a refresh.
  auto second = run_coroutine(get_desk_view(*client));
  ASSERT_TRUE(second.ok()) << second.error().joined();
  auto requests = engine.requests();
  EXPECT_EQ(count_path(requests, "/v1/agent/token"), 1);
  EXPECT_EQ(requests.back().header("Authorization"), "Bearer at-2");
  // The next refresh saves again, with the newest refresh token.
  signed_in.vault->refuse_writes = false;
  clock->advance(std::chrono::seconds(1));
  ASSERT_TRUE(run_coroutine(get_desk_view(*client)).ok());
  requests = engine.requests();
  EXPECT_EQ(count_path(requests, "/v1/agent/token"), 2);
  EXPECT_EQ(requests[requests.size() - 2].body, R"({"refreshToken":"rt-2"})");
  ASSERT_TRUE(signed_in.vault->text);
  EXPECT_NE(signed_in.vault->text->find(R"("refresh_token":"rt-3")"), std::string::npos);
}

// A rotated refresh token the vault refused is tried again on the clock until it is kept, and
// shutdown's vault-work wait covers it all the while; a sign-out ends the tries.
TEST(Tokens, ARefusedSaveIsTriedAgainUntilTheVaultTakesIt) {
  for (const bool signed_out : {false, true}) {
    SCOPED_TRACE(signed_out ? "signed out meanwhile" : "kept");
    test::EngineStandIn engine;
    auto signed_in = sign_in(engine);
    auto clock = std::make_shared<test::ManualClock>();
    auth::TokenOptions options{.clock = clock};
    const auto tally = options.vault_work;
    auto client = new_engine_client(signed_in.http, auth::TokenState::from_vault(signed_in.credentials, options),
                                    signed_in.vault);
    const auto before = signed_in.vault->text;
    boost::asio::io_context io;
    signed_in.vault->refuse_writes = true;
    ASSERT_FALSE(run_coroutine(io, get_desk_view(*client)).ok());
    EXPECT_TRUE(tally->under_way()) << "shutdown waits for the token that is not kept yet";
    const auto tick = [&] {
      clock->advance(options.save_retry);
      io.restart();
      io.poll();
    };
    tick();  // still refused
    EXPECT_EQ(signed_in.vault->text, before);
    EXPECT_TRUE(tally->under_way());

    if (signed_out) client->drop_unsaved_credentials();
    signed_in.vault->refuse_writes = false;
    tick();
    EXPECT_FALSE(tally->under_way());
    EXPECT_EQ(clock->sleepers(), 0u) << "no more tries";
    if (signed_out) {
      EXPECT_EQ(signed_in.vault->text, before);
    } else {
      ASSERT_TRUE(signed_in.vault->text);
      EXPECT_NE(signed_in.vault->text->find(R"("refresh_token":"rt-2")"), std::string::npos);
    }
  }
}

// Shutdown's last call tries a refused save once more at once, without waiting for the retry
// timer, and ends the tries whether the vault takes it or not (the exit is not held); a refresh
// whose save is refused after the last call is tried once more at once too.
TEST(Tokens, TheLastCallTriesARefusedSaveOnceMoreAtOnce) {
  for (const bool taken : {true, false}) {
    SCOPED_TRACE(taken ? "the vault takes it" : "the vault still refuses");
    test::EngineStandIn engine;
    auto signed_in = sign_in(engine);
    auto clock = std::make_shared<test::ManualClock>();
    auth::TokenOptions options{.clock = clock};
    const auto tally = options.vault_work;
    auto state = auth::TokenState::from_vault(signed_in.credentials, options);
    const auto before = signed_in.vault->text;
    boost::asio::io_context io;
    signed_in.vault->refuse_writes = true;
    ASSERT_FALSE(run_coroutine(io, auth::fresh_access_token(state, *signed_in.http, signed_in.vault)).ok());
    ASSERT_TRUE(tally->under_way());
    const int tries = signed_in.vault->tries;

    signed_in.vault->refuse_writes = !taken;
    tally->last_call();
    io.restart();
    io.poll();
    EXPECT_EQ(signed_in.vault->tries, tries + 1) << "one more try, the clock not moved";
    EXPECT_FALSE(tally->under_way());
    EXPECT_EQ(clock->sleepers(), 0u) << "no more tries";
    if (taken) {
      ASSERT_TRUE(signed_in.vault->text);
      EXPECT_NE(signed_in.vault->text->find(R"("refresh_token":"rt-2")"), std::string::npos);
    } else {
      EXPECT_EQ(signed_in.vault->text, before);
    }

    // A refresh that ends after the last call: its refused save is tried once more, at once.
    signed_in.vault->refuse_writes = true;
    state.access_token.clear();
    ASSERT_FALSE(run_coroutine(io, auth::fresh_access_token(state, *signed_in.http, signed_in.vault)).ok());
    io.restart();
    io.poll();
    EXPECT_EQ(signed_in.vault->tries, tries + 3);
    EXPECT_FALSE(tally->under_way());
    EXPECT_EQ(clock->sleepers(), 0u);
  }
}

TEST(Tokens, ExpiryStopsAtTheClocksEnd) {
  const auto now = test::ManualClock().now();
  EXPECT_EQ(auth::expiry_after(now, std::numeric_limits<std::uint64_t>::max()), auth::TimePoint::max());
  EXPECT_EQ(auth::expiry_after(now, 3600), now + std::chrono::hours(1));
}

}  // namespace
}  // namespace talvenne::engine
