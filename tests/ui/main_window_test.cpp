// The main window under a real X server: defaults, the screen switch, always on top, callbacks.
#include <QFontDatabase>
#include <QQuickItem>
#include <QQuickWindow>
#include <gtest/gtest.h>

#include "window_harness.h"

namespace {

using talvenne::test::UiHarness;

TEST(MainWindow, StartsWithTheDesk) {
  UiHarness ui;
  EXPECT_NE(ui.item("DeskScreen"), nullptr);
  EXPECT_EQ(ui.item("ScreenBackdrop"), nullptr);
  EXPECT_TRUE(ui.warnings().isEmpty()) << ui.warnings().front().toString().toStdString();
}

}  // namespace
