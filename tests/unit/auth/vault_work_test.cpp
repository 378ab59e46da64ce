#include <gtest/gtest.h>

#include <optional>

#include "auth/vault_work.h"

namespace talvenne::auth {
namespace {

// The waiter is woken once the last exchange under way ends, and not while one is left.
TEST(VaultWork, TheLastExchangeToEndWakesTheWaiter) {
  auto tally = std::make_shared<VaultWorkTally>();
  int woken = 0;
  tally->on_idle([&] {
    EXPECT_FALSE(tally->under_way()) << "woken while an exchange is still under way";
    ++woken;
  });
  {
    std::optional<VaultWork> pairing(tally);
    {
      const VaultWork refresh(tally);
      EXPECT_TRUE(tally->under_way());
    }
    EXPECT_EQ(woken, 0);
    pairing.reset();
    EXPECT_EQ(woken, 1);
  }
  tally->on_idle({});
  { const VaultWork later(tally); }
  EXPECT_EQ(woken, 1) << "a waiter that left is not called";
}

}  // namespace
}  // namespace talvenne::auth
