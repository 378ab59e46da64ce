// A refresh writes the rotated refresh token into the real Secret Service of the test run.
#include <gtest/gtest.h>

#include "auth/vault.h"
#include "engine_test_support.h"

namespace talvenne::engine {
namespace {

TEST(VaultRefresh, RotationLandsInTheKeyring) {
  test::EngineStandIn engine;
  auto signed_in = testing::sign_in(engine);
  auto keyring = platform::system_credential_store();
  ASSERT_TRUE(auth::save_credentials(*keyring, signed_in.credentials).ok());
  auto loaded = auth::load_credentials(*keyring);
  ASSERT_TRUE(loaded);
  auto client = new_engine_client(signed_in.http, auth::TokenState::from_vault(*loaded), keyring);
  auto desk = test::run_coroutine(get_desk_view(*client));
  ASSERT_TRUE(desk.ok()) << desk.error().joined();
  auto after = auth::load_credentials(*keyring);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->refresh_token, "rt-2");
  EXPECT_EQ(after->key, signed_in.credentials.key);
  auth::delete_credentials(*keyring);
}

}  // namespace
}  // namespace talvenne::engine
