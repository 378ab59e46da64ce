// Without an application object there is no UI event loop: posts are dropped, nothing fails.
#include <gtest/gtest.h>
#include <QCoreApplication>

#include "ui_thread/post_to_ui.h"

namespace talvenne::ui_thread {
namespace {

TEST(PostToUiThread, IsDroppedWithoutAnEventLoop) {
  ASSERT_EQ(QCoreApplication::instance(), nullptr);
  bool ran = false;
  EXPECT_FALSE(post_to_ui_thread([&] { ran = true; }));
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace talvenne::ui_thread
