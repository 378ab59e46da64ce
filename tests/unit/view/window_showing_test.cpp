// Showing the window from each of its states, on a real X server.
#include <gtest/gtest.h>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include "view/window_showing.h"

namespace talvenne::view {
namespace {

// GoogleTest makes a new fixture for each test, so every test starts with a window that was not
// shown before.
struct ShownWindow : testing::Test {
  QWindow window;
  void SetUp() override { window.resize(200, 150); }
  // The visibility changes the show went through.
  static QList<bool> changes(const QSignalSpy& spy) {
    // Each spy entry holds one emission's arguments; visibleChanged carries a single bool, the new
    // visibility.
    QList<bool> seen;
    for (const auto& args : spy) seen << args.at(0).toBool();
    return seen;
  }
};

TEST_F(ShownWindow, FromHiddenItComesUpWithoutAHide) {
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.hide();  // closed while a tray icon exists
  // Attached after the hide above, so that hide isn't counted and the list holds just what
  // show_window caused.
  QSignalSpy visible(&window, &QWindow::visibleChanged);
  show_window(window, false);
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_EQ(changes(visible), QList<bool>{true});
  EXPECT_FALSE(window.windowStates() & Qt::WindowMinimized);
}

TEST_F(ShownWindow, FromMinimisedItIsHiddenThenRestored) {
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.showMinimized();  // closed while there is no tray icon
  QSignalSpy visible(&window, &QWindow::visibleChanged);
  show_window(window, true);
  // A minimised window still counts as visible, which is why the hide shows up as a change to
  // false before the change to true.
  EXPECT_EQ(changes(visible), (QList<bool>{false, true}));
  EXPECT_FALSE(window.windowStates() & Qt::WindowMinimized);
  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
}

TEST_F(ShownWindow, TwoShowsInARowLeaveItShown) {
  show_window(window, false);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QSignalSpy visible(&window, &QWindow::visibleChanged);
  show_window(window, false);
  // Lets queued window events arrive first, so a late hide or show would be in the spy before it
  // is checked.
  QCoreApplication::processEvents();
  EXPECT_TRUE(visible.isEmpty());
  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(window.isExposed());
  EXPECT_EQ(window.windowStates(), Qt::WindowNoState);
}

// The second argument is false here although the window is minimised: clearing the state must not
// depend on it.
TEST_F(ShownWindow, AMinimisedStateIsClearedEvenWithoutTheFlag) {
  window.showMinimized();
  show_window(window, false);
  EXPECT_FALSE(window.windowStates() & Qt::WindowMinimized);
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
}

}  // namespace
}  // namespace talvenne::view

int main(int argc, char** argv) {
  // Qt needs the application object before any QWindow exists, and the fixture holds one as a
  // member, so this comes before the tests run.
  QGuiApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
