// The in-call screen on a screen with 700 px of free height (a 768 px screen less a task bar and
// a title bar): the window stops at the screen, and with the keypad open the column needs more,
// so its spacing and then its keys give way. Every key, the notice and the buttons stay whole,
// apart and inside the window, and can be clicked. Pictures of each are kept in the test output.
#include <gtest/gtest.h>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>

#include <string>
#include <vector>

#include "call_screens/call_probes.h"

namespace {

using talvenne::test::RaisedCallback;
using talvenne::test::UiHarness;
using talvenne::test::call::expect_controls_inside_window;
using talvenne::test::call::holds_size;
using talvenne::test::call::load_call;

const QSize screen_size(1366, 700);

// The rows of the in-call column shown, top to bottom, by objectName.
std::vector<QQuickItem*> column_rows(UiHarness& ui) {
  std::vector<QQuickItem*> rows;
  for (const char* name : {"InCallCaptionRow", "InCallAvatar", "InCallTitle", "InCallSubtitle", "InCallNoteLine",
                           "CallTimerText", "InCallActivityRow", "DtmfDigitsText"}) {
    if (QQuickItem* row = ui.item(name)) rows.push_back(row);
  }
  for (QQuickItem* row : ui.items("InCallKeyRow")) rows.push_back(row);
  for (const char* name : {"InCallNoticePill", "InCallButtonsRow"}) rows.push_back(ui.item(name));
  return rows;
}

TEST(ShortScreen, TheInCallScreenKeepsItsKeysAndButtonsInsideTheWindow) {
  ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry().size(), screen_size);
  struct Case {
    const char* what;
    bool keypad;
    int note_lines;   // of the caller's note, wrapped at the column's width
    double key_size;  // 0: below its own 58, at least 44
    const char* picture;
  };
  const Case cases[] = {
      {"keypad closed: everything at its own size", false, 1, 58, nullptr},
      {"keypad open: the spacing gives way", true, 1, 58, "short-screen-in-call-keypad-1366x700"},
      {"keypad open and a long note: the keys give way too", true, 5, 0, "short-screen-in-call-keypad-long-note"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UiHarness ui;
    ui.resize({540, 640});
    load_call(ui);
    QString note = "Asked about the Leeds delivery twice";
    while (note.size() < 75 * c.note_lines) note += ", then about the invoice for the Harrogate order";
    ui.set("call_note", note.left(75 * c.note_lines - 10));
    ui.set("recording", true);
    ui.set("queue_summary", QString::fromUtf8("5 waiting: Sales 3 (4:10), Support 2 (0:35)"));
    ui.set("dtmf_digits", "1*2");
    ui.set("keypad_shown", c.keypad);
    ui.set("screen", "in-call");
    EXPECT_TRUE(holds_size(ui, {540, screen_size.height()})) << "grown as far as the screen goes";
    QQuickItem* screen = ui.item("InCallScreen");
    const double needed = screen->property("minimum_height").toDouble();
    EXPECT_GT(needed, screen_size.height()) << "the column at its own size needs more";
    const double spacing = screen->property("spacing").toDouble();
    if (c.key_size == 0) {
      EXPECT_EQ(spacing, 6) << "the spacing at its least before the keys give";
    } else if (c.keypad) {
      EXPECT_LT(spacing, 14);
      EXPECT_GE(spacing, 6);
    } else {
      EXPECT_EQ(spacing, 14) << "the paddings alone give the room";
    }
    EXPECT_GE(ui.item("InCallNoteLine")->height(), c.note_lines * 15) << "the note wraps as asked";

    // Each row whole inside the window and below the one before it.
    const QRectF window(0, 0, ui.quick_window().width(), ui.quick_window().height());
    const auto rows = column_rows(ui);
    double bottom = 0;
    for (QQuickItem* row : rows) {
      const QRectF box = UiHarness::rect_of(row);
      const std::string name = row->objectName().toStdString();
      EXPECT_GE(box.top(), bottom - 0.01) << name << " overlaps the row above";
      EXPECT_TRUE(window.adjusted(-0.01, -0.01, 0.01, 0.01).contains(box)) << name << " is cut off";
      bottom = box.bottom();
    }
    EXPECT_GE(UiHarness::rect_of(rows.front()).top(), 12 - 0.01) << "a margin above";
    EXPECT_LE(UiHarness::rect_of(rows.back()).bottom(), window.bottom() - 12 + 0.01) << "and below";
    EXPECT_EQ(ui.items("InCallKeyRow").size(), c.keypad ? 4u : 0u);
    expect_controls_inside_window(ui, screen, c.what);

    // Every key a whole disc with its label inside, at the size the room leaves.
    const char* keys = "123456789*0#";
    for (int i = 0; c.keypad && keys[i] != 0; ++i) {
      const std::string name = std::string("InCallKey_") + keys[i];
      const QRectF key = ui.rect(name);
      if (c.key_size > 0) {
        EXPECT_NEAR(key.width(), c.key_size, 0.01) << name;
      } else {
        EXPECT_LT(key.width(), 58) << name;
        EXPECT_GE(key.width(), 44) << name;
      }
      EXPECT_DOUBLE_EQ(key.width(), key.height()) << name;
      EXPECT_TRUE(key.contains(ui.rect("key_label", ui.item(name)))) << name;
    }
    if (c.picture != nullptr) {
      ui.advance(300);
      ui.save_png(ui.grab(), c.picture);
    }

    // What is in view can be clicked: the lowest key and Hang up.
    if (c.keypad) ui.click(ui.rect("InCallKey_#").center());
    ui.click(ui.rect("HangUpButton").center());
    std::vector<RaisedCallback> expected;
    if (c.keypad) expected.push_back({"send_dtmf", "#"});
    expected.push_back({"hang_up", ""});
    EXPECT_EQ(ui.callbacks(), expected);
    EXPECT_TRUE(ui.warnings().isEmpty()) << ui.warnings().front().toString().toStdString();
  }
}

}  // namespace
