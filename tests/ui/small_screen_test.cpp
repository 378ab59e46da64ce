// The window on a 1366 x 768 screen: its floor never asks for more than the screen has, the
// call screens keep their controls inside it, and long texts from outside are shortened (the
// whole text under the pointer) rather than push the desk's controls off the screen. Pictures
// of each are kept in the test output.
#include <gtest/gtest.h>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>

#include <cmath>
#include <string>

#include "call_screens/call_probes.h"
#include "desk_probes.h"

namespace {

using talvenne::test::UiHarness;
using talvenne::test::call::expect_controls_inside_window;
using talvenne::test::call::holds_size;
using talvenne::test::call::load_call;
using talvenne::test::desk::cut_off_or_overlapping;
using talvenne::test::desk::tooltip_shows;

const QSize screen_size(1366, 768);

TEST(SmallScreen, TheScreenIsTheOneTheTestAsksFor) {
  ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry().size(), screen_size);
}

TEST(SmallScreen, TheDeclineReasonsStayInsideAWindowNoTallerThanTheScreen) {
  UiHarness ui;
  ui.resize({540, 700});
  load_call(ui);
  ui.set("screen", "ringing");
  ui.set("declining", true);
  EXPECT_TRUE(holds_size(ui, {540, screen_size.height()})) << "grown as far as the screen goes";
  EXPECT_EQ(ui.quick_window().minimumHeight(), screen_size.height());
  QQuickItem* screen = ui.item("CallScreen");
  EXPECT_GT(screen->property("minimum_height").toDouble(), screen_size.height()) << "the column needs more";
  expect_controls_inside_window(ui, screen, "declining");
  EXPECT_EQ(ui.items("DeclineReasonRow").size(), 4u);
  // The avatar gives up the height and stays whole.
  const QRectF area = ui.rect("CallAvatarArea");
  EXPECT_LT(area.height(), 300);
  EXPECT_TRUE(area.contains(ui.rect("CallAvatar")));
  ui.advance(300);
  ui.save_png(ui.grab(), "small-screen-declining-1366x768");
  // On the desk again the window goes back to the agent's size.
  ui.set("declining", false);
  ui.set("screen", "idle");
  EXPECT_TRUE(holds_size(ui, {540, 700}));
  EXPECT_TRUE(ui.warnings().isEmpty()) << ui.warnings().front().toString().toStdString();
}

TEST(SmallScreen, InCallWithFourWaitingDepartmentsAndFortyKeysSent) {
  UiHarness ui;
  ui.resize({540, 700});
  load_call(ui);
  ui.set("recording", true);
  ui.set("queue_summary", QString::fromUtf8("9 waiting: Sales 3 (4:10), Support 2 (0:35), Billing 3 (2:02), "
                                            "Returns 1 (0:12)"));
  ui.set("dtmf_digits", QString("0123456789*#").repeated(4).left(40));
  ui.set("keypad_shown", true);
  ui.set("screen", "in-call");
  ui.settle();
  EXPECT_EQ(ui.quick_window().width(), 540) << "neither the keys sent nor the notice widen the window";
  EXPECT_LE(ui.quick_window().height(), screen_size.height());
  QQuickItem* screen = ui.item("InCallScreen");
  expect_controls_inside_window(ui, screen, "keypad", false);
  EXPECT_EQ(ui.items("InCallKey_1").size(), 1u);
  ui.advance(300);
  ui.save_png(ui.grab(), "small-screen-in-call-four-departments-forty-keys");
  EXPECT_TRUE(ui.warnings().isEmpty()) << ui.warnings().front().toString().toStdString();
}

QString long_text(const char* words, int length) {
  QString text;
  while (text.size() < length) text += QString::fromUtf8(words);
  return text.left(length);
}

TEST(SmallScreen, LongTextsFromOutsideShortenInsteadOfPushingTheDesksControlsAway) {
  struct Case {
    const char* what;
    int length;  // of the business name, the hint, the shift line, the summary and a recent title
    bool shortened;
  };
  const Case cases[] = {{"texts that fit", 60, false}, {"300 characters", 300, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UiHarness ui;
    ui.load_fixture("tests/ui/desk_screens/fixtures/long_desk.json");
    const QString name = long_text("Northern Lights Veterinary & Exotic Animal Care ", c.length);
    const QString title = long_text("Constance Abernathy-Whitfield of Upper Wimbledon ", c.length);
    ui.set("business_name", name);
    ui.set("status_hint", long_text("You're away, calls won't ring here. ", c.length));
    ui.set("shift_line", long_text("Maximiliana Ravensworth on shift since 07:30 ", c.length));
    ui.set("today_summary", long_text("You took 48 calls today, 6 h 12 min in all. ", c.length));
    QVariantList recent{
        QVariantMap{{"call_id", "r-1"}, {"title", title}, {"detail", "1:04:12"}, {"time", "14:02"}, {"inbound", true}}};
    recent.append(QVariantMap{
        {"call_id", "r-2"}, {"title", "Eve Moss"}, {"detail", "4:12"}, {"time", "10:02"}, {"inbound", true}});
    ui.set("recent_calls", recent);
    ui.resize({0, 0});
    QQuickItem* desk = ui.item("DeskScreen");
    const double needed = desk->property("minimum_width").toDouble();
    QQuickWindow& window = ui.quick_window();
    EXPECT_LE(window.width(), screen_size.width());
    EXPECT_EQ(window.width(), c.shortened ? screen_size.width() : std::max(460, int(std::ceil(needed))));
    const auto faults = cut_off_or_overlapping(desk, QRectF(0, 0, window.width(), window.height()));
    for (const auto& fault : faults) ADD_FAILURE() << fault;
    QQuickItem* business = ui.item("DeskBusinessName");
    EXPECT_EQ(business->property("truncated").toBool(), c.shortened);
    EXPECT_EQ(ui.item("hint")->property("truncated").toBool(), c.shortened);
    EXPECT_EQ(ui.item("ShiftLineText")->property("truncated").toBool(), c.shortened);
    // The list never scrolls sideways for a title: every Take and call-back button is in view.
    QQuickItem* area = ui.item("DeskScrollArea");
    auto* flickable = area->property("contentItem").value<QQuickItem*>();
    EXPECT_LE(flickable->property("contentWidth").toDouble(), area->width() + 0.01);
    const double view_right = UiHarness::rect_of(area).right();
    for (const char* button : {"TakeButton", "CallBackButton"}) {
      for (QQuickItem* item : ui.items(button)) EXPECT_LE(UiHarness::rect_of(item).right(), view_right) << button;
    }
    const auto rows = ui.items("RecentCallRow");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_NEAR(ui.rect("CallBackButton", rows[0]).right(), ui.rect("CallBackButton", rows[1]).right(), 0.01);
    // As wide as the screen, a title that fits is whole.
    ui.resize(screen_size);
    EXPECT_EQ(ui.item("title", rows[0])->property("truncated").toBool(), c.shortened);
    // Shortened means drawn shortened: a text laid out whole past its width shows nothing.
    for (QQuickItem* text : {business, ui.item("hint"), ui.item("ShiftLineText"), ui.item("title", rows[0])})
      EXPECT_LE(text->property("contentWidth").toDouble(), text->width() + 0.5)
          << text->objectName().toStdString() << " is laid out wider than it is";
    if (c.shortened) {
      ui.save_png(ui.grab(), "small-screen-desk-300-character-texts");
      ui.hover(ui.rect("DeskBusinessName").center());
      EXPECT_TRUE(tooltip_shows(ui, name)) << "the whole business name under the pointer";
      ui.advance(600);
      ui.save_png(ui.grab(), "small-screen-desk-business-name-tooltip");
    }
    EXPECT_TRUE(ui.warnings().isEmpty()) << ui.warnings().front().toString().toStdString();
  }
}

}  // namespace
