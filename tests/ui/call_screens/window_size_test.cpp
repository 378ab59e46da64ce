// The window's size across the call screens: it grows while a screen's controls need more room,
// gives the room back to the size the agent chose once they need less, and texts that never
// wrap (names, the keys sent, the queue notice) run past the column instead of widening it.
#include <gtest/gtest.h>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <cmath>
#include <string>

#include "call_probes.h"
#include "window_harness.h"

namespace {

using talvenne::test::UiHarness;
using talvenne::test::call::holds_size;
using talvenne::test::call::load_call;

QString repeated(const char* part, int times) { return QString::fromUtf8(part).repeated(times); }

TEST(WindowSize, GrowsForTheDeclineReasonsThenGivesTheRoomBackToTheAgentsSize) {
  struct Case {
    const char* what;
    QSize chosen;  // the agent's size before the call; {} for the window's first one
  };
  const Case cases[] = {{"first size", {}}, {"a size of the agent's", {600, 700}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UiHarness ui;
    load_call(ui);
    if (c.chosen.isValid()) ui.resize(c.chosen);
    const QSize before = ui.quick_window().size();
    ui.set("screen", "ringing");
    ui.set("declining", true);
    QQuickItem* screen = ui.item("CallScreen");
    const int needed = int(std::ceil(screen->property("minimum_height").toDouble()));
    ASSERT_GT(needed, before.height()) << "the reasons need more than the window has";
    EXPECT_TRUE(holds_size(ui, {before.width(), needed})) << "grown to the reasons";
    // Back to the desk: the room goes back.
    ui.set("declining", false);
    ui.set("screen", "idle");
    EXPECT_TRUE(holds_size(ui, before));
    EXPECT_EQ(ui.quick_window().minimumSize(), QSize(460, 640));
  }
  // A size the agent gives the window while it is grown is the one it goes back to.
  UiHarness ui;
  load_call(ui);
  ui.set("screen", "ringing");
  ui.set("declining", true);
  ui.settle();
  ui.resize({700, 1000});
  ui.set("screen", "idle");
  EXPECT_TRUE(holds_size(ui, {700, 1000}));
  ui.resize({0, 0});
  EXPECT_TRUE(holds_size(ui, {460, 640})) << "the least size is the desk's floor";
}

TEST(WindowSize, TextsThatNeverWrapLeaveTheFloorToTheControls) {
  struct Case {
    const char* what;
    const char* screen;
    bool declining;
    bool keypad;
  };
  const Case cases[] = {
      {"ringing", "ringing", false, false}, {"declining", "ringing", true, false},
      {"dialing", "dialing", false, false}, {"connecting", "connecting", false, false},
      {"in call", "in-call", false, false}, {"keypad", "in-call", false, true},
  };
  UiHarness ui;
  load_call(ui);
  ui.set("call_title", repeated("Maximiliana Ravensworth ", 4));
  ui.set("call_number", repeated("+44 207 946 0321 ", 4));
  ui.set("call_department", repeated("Emergency Small Animal Triage ", 3));
  ui.set("queue_summary", repeated("Sales 2 (4:10), ", 4) + "Support 1 (0:35)");
  ui.set("dtmf_digits", repeated("0123456789", 4));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui.set("declining", c.declining);
    ui.set("keypad_shown", c.keypad);
    ui.set("screen", c.screen);
    ui.settle();
    // 460 is the window's own floor; the widest controls (the reasons' 300 px pills, the in-call
    // buttons' 320) need less.
    EXPECT_EQ(ui.quick_window().minimumWidth(), 460);
    EXPECT_EQ(ui.quick_window().width(), 540);
  }
  // The keys sent: centred while they fit; longer, the newest stay in view at the right.
  const double column_right = 540 - 32;
  QQuickItem* digits = ui.item("DtmfDigitsText");
  ASSERT_NE(digits, nullptr);
  EXPECT_GT(digits->implicitWidth(), 540 - 64);
  EXPECT_NEAR(UiHarness::rect_of(digits).right(), column_right, 0.5);
  EXPECT_NEAR(UiHarness::rect_of(digits).width(), digits->implicitWidth(), 0.5);
  ui.set("dtmf_digits", "12#");
  EXPECT_NEAR(UiHarness::rect_of(digits).center().x(), 270, 0.5);
  // The queue notice runs from the column's left edge past its right one, on one line.
  const QRectF pill = ui.rect("InCallNoticePill");
  EXPECT_DOUBLE_EQ(pill.left(), 32);
  EXPECT_GT(pill.right(), column_right);
  EXPECT_EQ(ui.item("InCallNoticeText")->property("lineCount").toInt(), 1);
  EXPECT_TRUE(ui.warnings().isEmpty()) << ui.warnings().front().toString().toStdString();
}

}  // namespace
