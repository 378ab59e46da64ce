// The single instance's lock on Windows, under Wine: a named mutex only one holder gets at a time,
// free again once that holder lets go (as when its process ends).
#include <gtest/gtest.h>

#include "instance/instance_lock.h"

namespace {

using talvenne::instance::try_instance_lock;

TEST(WindowsInstanceLock, OneHolderAtATime) {
  const std::filesystem::path socket = "velmora-talvenne-lock-test.sock";
  auto first = try_instance_lock(socket);
  ASSERT_TRUE(first);
  ASSERT_TRUE(*first) << "nobody holds it yet";
  auto second = try_instance_lock(socket);
  ASSERT_TRUE(second);
  EXPECT_FALSE(*second) << "held by the first";
  // Another name is another lock.
  auto other = try_instance_lock("velmora-talvenne-other.sock");
  ASSERT_TRUE(other);
  EXPECT_TRUE(*other);
  first->reset();
  auto again = try_instance_lock(socket);
  ASSERT_TRUE(again);
  EXPECT_TRUE(*again) << "free once the holder let go";
}

}  // namespace
