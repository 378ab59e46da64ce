// The in-call screen: the pulsing caption and REC badge, the column, the activity bars on the
// frozen clock, the keypad swap and its keys, the mute look, the queue notice, and its clicks.
#include <gtest/gtest.h>
#include <QPointer>
#include <QQuickItem>

#include <cmath>

#include "call_probes.h"
#include "window_harness.h"

namespace {

using talvenne::test::UiHarness;
using talvenne::test::call::near;
using talvenne::test::call::text_of;
using talvenne::test::call::Transcript;

// Puts an in-call window into a state by setting its properties, then measures the items that
// appear and compares them with numbers worked out from the layout. Each test builds its own
// UiHarness, so a property set in one never reaches another. Animated looks hang on a clock that
// stands still until ui.advance moves it, and clock_ms lets a test make sure it starts from 0
// before phases are checked. Transcript gathers what clicks send out and take() hands over what
// came since the last take, so clicks and takes must alternate in order. column_names tells which
// parts of the column exist and where they lie.
double clock_ms(UiHarness& ui) { return ui.item("InCallClock")->property("ms").toDouble(); }

TEST(InCallScreen, CaptionNamesTheDepartment) {
  // Any department but the empty string brings the separator: a single blank counts as one and
  // leaves two spaces at the end, and markup comes through as typed.
  const std::pair<const char*, const char*> cases[] = {{"", "ON CALL"},
                                                       {"Sales", "ON CALL \u00b7 Sales"},
                                                       {" ", "ON CALL \u00b7  "},
                                                       {"<b>x</b>", "ON CALL \u00b7 <b>x</b>"}};
  UiHarness ui;
  ui.set("screen", "in-call");
  for (const auto& [department, caption] : cases) {
    ui.set("call_department", department);
    QQuickItem* text = ui.item("InCallCaption");
    EXPECT_EQ(text->property("text").toString(), QString::fromUtf8(caption));
    // 0 is Qt::PlainText. With automatic detection "<b>x</b>" would turn into a bold x instead of
    // showing its characters.
    EXPECT_EQ(text->property("textFormat").toInt(), 0);
    EXPECT_TRUE(near(UiHarness::color_of(text), QColor("#34d399")));
  }
}

TEST(InCallScreen, DotsPulseInStepAndTheBadgeJoinsTheCentredCaptionRow) {
  UiHarness ui;
  ui.set("call_department", "Sales");
  ui.set("screen", "in-call");
  ASSERT_NEAR(clock_ms(ui), 0, 0.01);
  // Fetched once and read again after the badge has come and gone, so the dot must stay the same
  // item; rebuilding it would leave this pointer dangling.
  QQuickItem* dot = ui.item("OnCallDot");
  const QRectF row = ui.rect("InCallCaptionRow");
  const double plain_height = row.height();
  EXPECT_EQ(ui.item("RecordingBadge"), nullptr);

  ui.set("recording", true);
  QQuickItem* badge = ui.item("RecordingBadge");
  ASSERT_NE(badge, nullptr);
  const QRectF with_badge = ui.rect("InCallCaptionRow");
  EXPECT_DOUBLE_EQ(with_badge.height(), 22);
  EXPECT_DOUBLE_EQ(UiHarness::rect_of(dot).top() - with_badge.top(), 7);
  // Measured after the badge appears, because its width pushes the dot and the caption to the
  // left.
  const QRectF dot_box = UiHarness::rect_of(dot);
  const QRectF caption = ui.rect("InCallCaption");
  const QRectF pill = UiHarness::rect_of(badge);
  EXPECT_DOUBLE_EQ(caption.left() - dot_box.right(), 8);
  EXPECT_DOUBLE_EQ(pill.left() - caption.right(), 8);
  // Equal slack on both sides means dot, caption and badge are centred together. A badge hung onto
  // an already centred caption would leave less room on the right.
  EXPECT_NEAR(dot_box.left() - with_badge.left(), with_badge.right() - pill.right(), 0.01) << "centred as one group";
  EXPECT_DOUBLE_EQ(pill.top(), with_badge.top());
  EXPECT_EQ(pill.height(), 22);
  QQuickItem* rec = ui.item("RecordingText", badge);
  EXPECT_EQ(rec->property("text").toString(), "REC");
  // The 26 px are 6 of padding at either end and 14 for the dot and the gap after it, so a 25 px
  // text makes a 51 px pill.
  EXPECT_NEAR(pill.width(), rec->implicitWidth() + 26, 0.01);
  const QRectF rec_dot = ui.rect("RecordingDot");
  EXPECT_NEAR(rec_dot.left() - pill.left(), 6, 0.01);
  EXPECT_NEAR(pill.right() - UiHarness::rect_of(rec).right(), 6, 0.01);
  EXPECT_DOUBLE_EQ(rec_dot.top() - pill.top(), 7);
  EXPECT_TRUE(near(UiHarness::color_of(badge), QColor("#26ef4444")));
  EXPECT_TRUE(near(talvenne::test::call::border_of(badge), QColor("#66ef4444")));

  // 0.55 + 0.45 sin(360 t / 1100), both dots alike.
  int now = 0;
  // Quarters of the 1100 ms period: 275 ms is 90 degrees, giving 0.55 + 0.45 = 1.0, and 825 ms is
  // 270 degrees, giving 0.55 - 0.45 = 0.10.
  for (auto [t, opacity] : {std::pair{0, 0.55}, std::pair{275, 1.0}, std::pair{550, 0.55}, std::pair{825, 0.10}}) {
    // advance takes a step, not a target, so the table's absolute times are turned into
    // differences: 550 - 275 = 275.
    ui.advance(t - now);
    now = t;
    EXPECT_NEAR(dot->opacity(), opacity, 0.005) << "t = " << t;
    // The badge was made later than the caption's dot, yet must take its phase from the same
    // clock; an animation started with the badge could drift from the other.
    EXPECT_NEAR(ui.item("RecordingDot")->opacity(), dot->opacity(), 1e-6) << "t = " << t;
  }

  ui.set("recording", false);
  EXPECT_EQ(ui.item("RecordingBadge"), nullptr);
  EXPECT_DOUBLE_EQ(ui.rect("InCallCaptionRow").height(), plain_height);
  // The column runs from 32 to 508, so the room left of the dot must again equal the room right of
  // the caption.
  EXPECT_NEAR(UiHarness::rect_of(dot).left() - 32, 540 - 32 - ui.rect("InCallCaption").right(), 0.01);
}

// Keeps the names whose item exists, in the order of the list below, which is the expected order
// from top to bottom and not a measured one; the gap checks in the subtitle test prove the real
// positions. boxes, when given, gets one rectangle per returned name at the same index. It is
// appended to, so pass an empty vector.
std::vector<std::string> column_names(UiHarness& ui, std::vector<QRectF>* boxes = nullptr) {
  std::vector<std::string> names;
  for (const char* name :
       {"InCallCaptionRow", "InCallAvatar", "InCallTitle", "InCallSubtitle", "InCallNoteLine", "CallTimerText",
        "InCallActivityRow", "InCallKeypad", "InCallNoticeRow", "InCallButtonsRow"}) {
    if (QQuickItem* item = ui.item(name)) {
      names.push_back(name);
      if (boxes) boxes->push_back(UiHarness::rect_of(item));
    }
  }
  return names;
}

TEST(InCallScreen, SubtitleJoinsNumberAndLabelAndTheColumnClosesUp) {
  struct Case {
    const char* number;
    const char* label;
    const char* subtitle;  // null: no subtitle
  };
  // The separator needs both parts to be non-empty. A blank label counts as non-empty, so it
  // either brings the separator or stands alone as the subtitle.
  const Case cases[] = {
      {"", "", nullptr},
      {"+44 207 946 0321", "", "+44 207 946 0321"},
      {"", "VIP", "VIP"},
      {"+44 207 946 0321", "VIP", "+44 207 946 0321  \u00b7  VIP"},
      {"+44 207 946 0321", " ", "+44 207 946 0321  \u00b7   "},
      {"", " ", " "},
  };
  UiHarness ui;
  ui.set("call_title", "Ann Lee");
  ui.set("call_timer", "0:42");
  ui.set("screen", "in-call");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("number \"") + c.number + "\", label \"" + c.label + "\"");
    ui.set("call_number", c.number);
    ui.set("call_label", c.label);
    QQuickItem* subtitle = ui.item("InCallSubtitle");
    // With number and label both empty the item must be absent, not just blank: a blank line would
    // still take its height and a 14 px gap in the column.
    ASSERT_EQ(subtitle != nullptr, c.subtitle != nullptr);
    if (subtitle) {
      EXPECT_EQ(subtitle->property("text").toString(), QString::fromUtf8(c.subtitle));
    }
    std::vector<QRectF> boxes;
    const auto names = column_names(ui, &boxes);
    // Each part is measured against the one present above it, so a missing subtitle must leave a
    // plain 14 px between title and timer, not a hole.
    for (size_t i = 1; i < boxes.size(); ++i) {
      // The 18 px gap and two spacings stand before the buttons.
      const double gap = names[i] == "InCallButtonsRow" ? 14 + 18 + 14 : 14;
      EXPECT_NEAR(boxes[i].top() - boxes[i - 1].bottom(), gap, 0.01) << names[i];
      EXPECT_DOUBLE_EQ(boxes[i].left(), 32) << names[i];
      EXPECT_DOUBLE_EQ(boxes[i].width(), 540 - 64) << names[i];
    }
    // The window is 820 px high, so the space above the first part must match the space below the
    // last; half a pixel is left for rounding.
    EXPECT_NEAR(boxes.front().top(), 820 - boxes.back().bottom(), 0.5) << "centred";
  }

  // A long note wraps onto centred lines and the block grows around its centre.
  std::vector<QRectF> before;
  // Measured in the state the loop's last case left, with the blank label as subtitle, so the note
  // is the one difference between the two measurements.
  column_names(ui, &before);
  ui.set("call_note",
         "Asked twice about the delivery to the Leeds warehouse; wants a call back from "
         "a supervisor before Friday if the parcel has not arrived by then.");
  QQuickItem* note = ui.item("InCallNoteLine");
  ASSERT_NE(note, nullptr);
  EXPECT_GE(note->property("lineCount").toInt(), 2);
  EXPECT_EQ(note->property("horizontalAlignment").toInt(), int(Qt::AlignHCenter));
  EXPECT_DOUBLE_EQ(UiHarness::rect_of(note).width(), 540 - 64);
  std::vector<QRectF> after;
  column_names(ui, &after);
  // A centred block rises by half of what it gains: 54 px more height would lift its top by 27. A
  // block fixed at its top would not move here.
  EXPECT_LT(after.front().top(), before.front().top());
  EXPECT_NEAR(after.front().top(), 820 - after.back().bottom(), 0.5);
}

TEST(InCallScreen, BarsFollowTheClockAndLieFlatWhileMuted) {
  UiHarness ui;
  ui.resize({800, 820});
  ui.set("screen", "in-call");
  ASSERT_NEAR(clock_ms(ui), 0, 0.01);
  const QRectF band = ui.rect("InCallActivityRow");
  // The band's own top goes into the expected value, so its vertical place is left open; left
  // edge, height and the width of 800 - 2 * 32 = 736 are checked.
  EXPECT_EQ(band, QRectF(32, band.top(), 736, 40));
  // The same seven items are measured through all the steps, so bars must be resized in place and
  // not made anew.
  auto bars = ui.items("ActivityBar");
  ASSERT_EQ(bars.size(), 7u);
  for (size_t i = 0; i < bars.size(); ++i) {
    // Seven 5 px bars with 5 px gaps take 65 px, so the first starts at (800 - 65) / 2 = 367.5.
    EXPECT_DOUBLE_EQ(UiHarness::rect_of(bars[i]).left(), 367.5 + 10 * i) << i;
    EXPECT_DOUBLE_EQ(UiHarness::rect_of(bars[i]).width(), 5) << i;
  }
  struct Step {
    int t;
    bool muted;
    double heights[7];
  };
  // The unmuted heights follow 8 + 26 |sin(90 t / 260 + 47 i)| in degrees. Bar 1 at t = 0 gives 8
  // + 26 * 0.7314 = 27.02; at 260 its angle is 137 and gives 25.73. By 520 the angle has gained
  // 180, so the heights of t = 0 return. Muted bars are 6 px, lower than the wave ever gets.
  const Step steps[] = {
      {0, false, {8, 27.02, 33.94, 24.36, 11.62, 29.30, 33.43}},
      {260, false, {34, 25.73, 9.81, 28.21, 33.75, 22.91, 13.41}},
      {260, true, {6, 6, 6, 6, 6, 6, 6}},
      {400, true, {6, 6, 6, 6, 6, 6, 6}},
      {520, true, {6, 6, 6, 6, 6, 6, 6}},
      {520, false, {8, 27.02, 33.94, 24.36, 11.62, 29.30, 33.43}},  // the wave where the clock stands
  };
  int now = 0;
  for (const Step& step : steps) {
    // The clock moves on through the muted steps as well. Had it stopped at 260, the last step
    // would show the heights of 260 instead of those of 520.
    ui.advance(step.t - now);
    now = step.t;
    ui.set("muted", step.muted);
    SCOPED_TRACE("t = " + std::to_string(step.t) + (step.muted ? " muted" : ""));
    for (size_t i = 0; i < bars.size(); ++i) {
      const QRectF bar = UiHarness::rect_of(bars[i]);
      EXPECT_NEAR(bar.height(), step.heights[i], 0.01) << i;
      // Bars grow up and down from the middle of the 40 px band, so their centre stays put at
      // every height.
      EXPECT_NEAR(bar.center().y(), band.top() + 20, 0.01) << i;
    }
  }
  EXPECT_DOUBLE_EQ(ui.rect("InCallActivityRow").height(), 40);
}

TEST(InCallScreen, KeypadSwapsWithTheAvatarAndBarsAndSendsEachKey) {
  UiHarness ui;
  Transcript out(ui.window());
  ui.set("screen", "in-call");
  QQuickItem* toggle = ui.item("KeypadToggleButton");
  // The second member tells whether the button has its lit colour. False would fit any other
  // colour, which is why the resting colour is checked separately below.
  auto look = [&] {
    return std::tuple{toggle->property("label_text").toString(),
                      near(toggle->property("button_color").value<QColor>(), QColor("#6366f1")) == true,
                      toggle->property("glow").toBool()};
  };
  EXPECT_EQ(look(), std::tuple(QString("Keypad"), false, false));
  EXPECT_TRUE(near(toggle->property("button_color").value<QColor>(), QColor("#334155")));
  // No number, label, note or queue summary is set, so the subtitle, note and notice are missing
  // from the column.
  EXPECT_EQ(column_names(ui), (std::vector<std::string>{"InCallCaptionRow", "InCallAvatar", "InCallTitle",
                                                        "CallTimerText", "InCallActivityRow", "InCallButtonsRow"}));

  ui.click(ui.rect("circle", toggle).center());
  // The window flips keypad_shown itself and reports the new value; the test never sets it. Mute
  // works the other way and waits for the program.
  EXPECT_EQ(out.take(), std::vector<std::string>{"keypad_shown=true"});
  EXPECT_EQ(look(), std::tuple(QString("Hide keys"), true, true));
  EXPECT_EQ(column_names(ui), (std::vector<std::string>{"InCallCaptionRow", "InCallTitle", "CallTimerText",
                                                        "InCallKeypad", "InCallButtonsRow"}));
  EXPECT_TRUE(ui.items("ActivityBar").empty());

  // The digits line holds its height with nothing sent yet.
  QQuickItem* digits = ui.item("DtmfDigitsText");
  EXPECT_EQ(digits->property("text").toString(), " ");
  // A blank stands in for the missing digits. Without its height the centred column would jump
  // when the first digit arrives.
  const double empty_height = digits->height();
  ui.set("dtmf_digits", "1*2");
  EXPECT_EQ(digits->property("text").toString(), "1*2");
  EXPECT_DOUBLE_EQ(digits->height(), empty_height);

  // Twelve keys, row by row, each sending its own label and nothing else.
  const char* const labels[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "*", "0", "#"};
  const auto rows = ui.items("InCallKeyRow");
  ASSERT_EQ(rows.size(), 4u);
  std::vector<std::string> expected;
  for (int i = 0; i < 12; ++i) {
    // The search is limited to one row, so a key placed in the wrong row is not found. For i = 7
    // that is key "8" in row 2, second from the left.
    QQuickItem* key = ui.item(std::string("InCallKey_") + labels[i], rows[i / 3]);
    ASSERT_NE(key, nullptr) << labels[i];
    const QRectF box = UiHarness::rect_of(key);
    EXPECT_EQ(box.size(), QSizeF(58, 58)) << labels[i];
    // Three 58 px keys and two 18 px gaps make 210 px, centred in the 476 px column, so keys start
    // at 165, 241 and 317.
    EXPECT_DOUBLE_EQ(box.left(), 32 + (540 - 64 - 210) / 2.0 + (i % 3) * 76) << labels[i];
    EXPECT_DOUBLE_EQ(box.top(), UiHarness::rect_of(rows[i / 3]).top()) << labels[i];
    EXPECT_EQ(text_of(ui, "key_label", key), labels[i]);
    ui.click(box.center());
    expected.push_back(std::string("send_dtmf(") + labels[i] + ")");
  }
  // Taken once after all twelve clicks, so a wrong order or an extra entry fails too.
  EXPECT_EQ(out.take(), expected);
  EXPECT_EQ(digits->property("text").toString(), "1*2") << "the line shows only what the program posts";

  // Typing on the keyboard sends nothing.
  ui.type("5#");
  EXPECT_TRUE(out.take().empty());

  ui.click(ui.rect("circle", toggle).center());
  EXPECT_EQ(out.take(), std::vector<std::string>{"keypad_shown=false"});
  EXPECT_EQ(ui.item("InCallKeypad"), nullptr);
  EXPECT_EQ(ui.items("ActivityBar").size(), 7u);
  EXPECT_EQ(look(), std::tuple(QString("Keypad"), false, false));
}

TEST(InCallScreen, KeyFaceBrightensUnderThePointerAndWhileHeld) {
  UiHarness ui;
  ui.set("keypad_shown", true);
  ui.set("screen", "in-call");
  QQuickItem* five = ui.item("InCallKey_5");
  QQuickItem* six = ui.item("InCallKey_6");
  ASSERT_NE(five, nullptr);
  auto alpha = [](QQuickItem* key) { return UiHarness::color_of(key).alpha(); };
  EXPECT_EQ(alpha(five), 0x10);
  ui.hover(UiHarness::rect_of(five).center());
  EXPECT_EQ(alpha(five), 0x1a);
  EXPECT_EQ(alpha(six), 0x10);
  ui.press(UiHarness::rect_of(five).center());
  EXPECT_EQ(alpha(five), 0x2e);
  // The pointer stays over the key after the release, so the face falls back to the hover look,
  // not to the resting one.
  ui.release(UiHarness::rect_of(five).center());
  EXPECT_EQ(alpha(five), 0x1a);
  // rgb() leaves the alpha out, so this compares the colour alone.
  EXPECT_TRUE(near(QColor(UiHarness::color_of(five).rgb()), QColor("#ffffff")));
}

TEST(InCallScreen, MuteLookFollowsMutedNotTheClick) {
  UiHarness ui;
  Transcript out(ui.window());
  ui.set("screen", "in-call");
  QQuickItem* mute = ui.item("MuteButton");
  const QString mic = ui.item("icon", mute)->property("path").toString();
  ui.click(ui.rect("circle", mute).center());
  EXPECT_EQ(out.take(), std::vector<std::string>{"toggle_mute"});
  // The click only asks. muted is still false, so the button keeps its look; flipping by itself,
  // it could show a mute that never took place.
  EXPECT_EQ(mute->property("label_text").toString(), "Mute");
  EXPECT_TRUE(near(mute->property("button_color").value<QColor>(), QColor("#334155")));
  EXPECT_FALSE(mute->property("glow").toBool());

  ui.set("muted", true);
  EXPECT_EQ(mute->property("label_text").toString(), "Unmute");
  EXPECT_TRUE(near(mute->property("button_color").value<QColor>(), QColor("#f59e0b")));
  EXPECT_TRUE(mute->property("glow").toBool());
  const QString mic_off = ui.item("icon", mute)->property("path").toString();
  EXPECT_NE(mic_off, mic);
  EXPECT_TRUE(mic_off.startsWith("M19 11h-1.7")) << "the microphone-off icon";
  EXPECT_TRUE(mic.startsWith("M12 14c1.66")) << "the microphone icon";
  for (QQuickItem* bar : ui.items("ActivityBar")) EXPECT_DOUBLE_EQ(bar->height(), 6);

  ui.click(ui.rect("circle", mute).center());
  EXPECT_EQ(out.take(), std::vector<std::string>{"toggle_mute"});
  EXPECT_EQ(mute->property("label_text").toString(), "Unmute") << "until the program posts muted";

  ui.click(ui.rect("circle", ui.item("HangUpButton")).center());
  EXPECT_EQ(out.take(), std::vector<std::string>{"hang_up"});
  // Hanging up is a request as well: the screen stays until the screen property changes.
  EXPECT_NE(ui.item("InCallScreen"), nullptr);
}

TEST(InCallScreen, ButtonsSitCentredAt540And800) {
  UiHarness ui;
  ui.set("screen", "in-call");
  // Three 80 px boxes with 40 px gaps take 320 px, so the first starts at (540 - 320) / 2 = 110 or
  // (800 - 320) / 2 = 240.
  for (auto [width, first] : {std::pair{540, 110.0}, std::pair{800, 240.0}}) {
    ui.resize({width, 820});
    ASSERT_EQ(ui.quick_window().width(), width);
    double x = first;
    for (auto [name, size] :
         {std::pair{"KeypadToggleButton", 68.0}, std::pair{"MuteButton", 68.0}, std::pair{"HangUpButton", 80.0}}) {
      const QRectF box = ui.rect(name);
      EXPECT_DOUBLE_EQ(box.left(), x) << name << " at " << width;
      EXPECT_EQ(box.size(), QSizeF(80, 108)) << name;
      // The circles differ, 68 px against 80 for hanging up, but sit in boxes of one size, which
      // keeps the step between buttons at an even 120.
      EXPECT_EQ(ui.rect("circle", ui.item(name)).size(), QSizeF(size, size)) << name;
      EXPECT_EQ(box.top(), ui.rect("InCallButtonsRow").top());
      x += 120;
    }
  }
}

TEST(InCallScreen, NoticePillHugsTheSummaryCentred) {
  UiHarness ui;
  ui.set("screen", "in-call");
  EXPECT_EQ(ui.item("InCallNoticeRow"), nullptr);
  // The last summary is a single blank and still shows the notice; the empty string at the end of
  // the test takes it away.
  for (const char* summary : {"1 waiting in Sales \u00b7 0:42", "5 waiting: Sales 3 (4:10), Support 2 (0:35)", " "}) {
    SCOPED_TRACE(summary);
    ui.set("queue_summary", QString::fromUtf8(summary));
    ASSERT_NE(ui.item("InCallNoticeRow"), nullptr);
    QQuickItem* text = ui.item("InCallNoticeText");
    EXPECT_EQ(text->property("text").toString(), QString::fromUtf8(summary));
    const QRectF pill = ui.rect("InCallNoticePill");
    // From the left: 14 of padding, the 16 px icon, a 10 px gap, the text at its natural width and
    // 16 of padding. A 200 px text makes a 256 px pill.
    EXPECT_NEAR(pill.width(), 14 + 16 + 10 + text->implicitWidth() + 16, 0.01);
    EXPECT_DOUBLE_EQ(pill.height(), 40);
    EXPECT_NEAR(pill.center().x(), 270, 0.01);
    const QRectF icon = ui.rect("InCallNoticeIcon");
    // The 16 px icon is centred in the 40 px pill: (40 - 16) / 2 = 12.
    EXPECT_EQ(icon, QRectF(pill.left() + 14, pill.top() + 12, 16, 16));
    EXPECT_DOUBLE_EQ(UiHarness::rect_of(text).left(), pill.left() + 40);
    EXPECT_EQ(text->property("lineCount").toInt(), 1);
    EXPECT_TRUE(near(UiHarness::color_of(ui.item("InCallNoticePill")), QColor("#1ffb7185")));
    EXPECT_TRUE(near(talvenne::test::call::border_of(ui.item("InCallNoticePill")), QColor("#59fb7185")));
  }
  ui.set("queue_summary", "");
  EXPECT_EQ(ui.item("InCallNoticeRow"), nullptr);
}

}  // namespace
