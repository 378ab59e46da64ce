// The call screen: captions and colours per state, the ripple rings on the frozen clock, the
// column, the buttons' places, and what its clicks send out.
#include <gtest/gtest.h>
#include <QPointer>
#include <QQuickItem>

#include "call_probes.h"
#include "window_harness.h"

namespace {

using talvenne::test::UiHarness;
using talvenne::test::call::at_alpha;
using talvenne::test::call::border_of;
using talvenne::test::call::near;
using talvenne::test::call::text_of;
using talvenne::test::call::Transcript;

// The parts that can stand at the foot of the column, one for each state. A new one has to be
// listed here, or actions_shown will not report it.
const char* const action_parts[] = {"IncomingCallActions", "DeclineReasonsPanel", "JoiningText", "CancelCallButton"};

// Collects every part it finds instead of stopping at the first, so two parts shown together fail
// the comparison just as none does.
std::vector<std::string> actions_shown(UiHarness& ui) {
  std::vector<std::string> shown;
  for (const char* name : action_parts) {
    if (ui.item(name)) shown.push_back(name);
  }
  return shown;
}

TEST(CallScreen, CaptionAccentRingsAndActionFollowTheState) {
  // `declining` is paired with each screen to show that it matters only while it rings: connecting
  // and dialing expect the same action either way.
  struct Case {
    const char* screen;
    bool declining;
    const char* caption;
    const char* accent;
    bool rings;
    const char* action;
  };
  const Case cases[] = {
      {"ringing", false, "INCOMING CALL", "#5eead4", true, "IncomingCallActions"},
      {"ringing", true, "INCOMING CALL", "#5eead4", true, "DeclineReasonsPanel"},
      {"connecting", false, "CONNECTING", "#5eead4", false, "JoiningText"},
      {"connecting", true, "CONNECTING", "#5eead4", false, "JoiningText"},
      {"dialing", false, "CALLING", "#818cf8", true, "CancelCallButton"},
      {"dialing", true, "CALLING", "#818cf8", true, "CancelCallButton"},
  };
  // A single window runs through all the rows, so caption, accent, rings and action have to follow
  // a change of state, not just be right when first shown.
  UiHarness ui;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.screen) + (c.declining ? " declining" : ""));
    ui.set("declining", c.declining);
    ui.set("screen", c.screen);
    QQuickItem* caption = ui.item("CallCaption");
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->property("text").toString(), c.caption);
    EXPECT_TRUE(near(UiHarness::color_of(caption), QColor(c.accent)));
    QQuickItem* avatar = ui.item("CallAvatar");
    EXPECT_TRUE(near(avatar->property("start_color").value<QColor>(), QColor(c.accent)));
    // Half alpha rounds to 128 of 255. near() compares alpha as well, so a glow of the right hue
    // but the wrong strength fails.
    EXPECT_TRUE(near(avatar->property("glow_color").value<QColor>(), at_alpha(c.accent, 0.5)));
    for (const char* ring : {"RippleRingFirst", "RippleRingSecond"}) {
      QQuickItem* found = ui.item(ring);
      // Presence is compared both ways, so a ring left over in connecting fails too. The colour is
      // read only from a ring that exists, as its absence is right in that state.
      EXPECT_EQ(found != nullptr, c.rings) << ring;
      if (found) {
        EXPECT_TRUE(near(found->property("ring_color").value<QColor>(), QColor(c.accent)));
      }
    }
    EXPECT_EQ(actions_shown(ui), std::vector<std::string>{c.action});
  }
  // The loop ends in dialing with `declining` still true, so the text is read after one more
  // change of state.
  ui.set("screen", "connecting");
  EXPECT_EQ(text_of(ui, "JoiningText"), QString::fromUtf8("Joining the call\u2026"));
  EXPECT_TRUE(ui.warnings().isEmpty()) << ui.warnings().front().toString().toStdString();
}

TEST(CallScreen, RingsGrowFadeAndTakeTheAccentWithoutAJump) {
  UiHarness ui;
  ui.set("screen", "ringing");
  // The pointer is kept for the whole test: the clock belongs to the screen, not to the rings, and
  // is read again after they are gone.
  QQuickItem* clock = ui.item("CallClock");
  ASSERT_NE(clock, nullptr);
  EXPECT_NEAR(clock->property("ms").toDouble(), 0, 0.01) << "the rings' time starts with the screen";
  const QPointF centre = ui.rect("CallAvatar").center();

  // Diameter, fill and border alphas for each ring at t = 0, 550, 1100 and 1650 ms.
  struct Expected {
    // Clock time in ms since the screen opened, not the step from the row before.
    int t;
    double first;   // progress of the first ring
    double second;  // of the second, half a cycle ahead
  };
  // A cycle lasts 2200 ms, so 550 ms is a quarter of it. The second ring adds 0.5 and wraps: at
  // 1100 ms it is at 0.5 + 0.5 = 1, which is 0 again, and at 1650 ms at 0.25.
  const Expected steps[] = {{0, 0, 0.5}, {550, 0.25, 0.75}, {1100, 0.5, 0}, {1650, 0.75, 0.25}};
  int now = 0;
  for (const Expected& step : steps) {
    // advance() takes a duration, so the time already spent is subtracted: every step here after
    // the first moves on by 550 ms.
    ui.advance(step.t - now);
    now = step.t;
    SCOPED_TRACE("t = " + std::to_string(step.t));
    ASSERT_NEAR(clock->property("ms").toDouble(), step.t, 0.5);
    for (auto [name, progress] :
         {std::pair{"RippleRingFirst", step.first}, std::pair{"RippleRingSecond", step.second}}) {
      QQuickItem* ring = ui.item(name);
      ASSERT_NE(ring, nullptr) << name;
      // From 120 px up to 290 px at the end of a cycle, which still fits the 300 px avatar area.
      // At 0.25 the diameter is 120 + 42.5 = 162.5.
      const double d = 120 + 170 * progress;
      const QRectF box = UiHarness::rect_of(ring);
      EXPECT_NEAR(box.width(), d, 0.1) << name;
      EXPECT_NEAR(box.height(), d, 0.1) << name;
      EXPECT_NEAR(box.center().x(), centre.x(), 0.01) << name;
      EXPECT_NEAR(box.center().y(), centre.y(), 0.01) << name;
      EXPECT_NEAR(ring->property("radius").toDouble(), d / 2, 0.1) << name;
      // Both alphas fall in a straight line to 0 as the ring grows: at 0.25 the fill has 0.06 and
      // the border 0.45. The tolerance of 0.004 is about one step of an 8-bit alpha.
      EXPECT_NEAR(UiHarness::color_of(ring).alphaF(), (1 - progress) * 0.08, 0.004) << name;
      EXPECT_NEAR(border_of(ring).alphaF(), (1 - progress) * 0.6, 0.004) << name;
      // rgb() fed back into QColor gives an opaque colour, so near() judges the hue alone; the
      // fading alpha has been checked just above.
      EXPECT_TRUE(near(QColor(UiHarness::color_of(ring).rgb()), QColor("#5eead4"))) << name;
    }
  }

  // Ringing to dialing: indigo at once, the same size.
  const double before = UiHarness::rect_of(ui.item("RippleRingSecond")).width();
  // No time passes between the two readings, so a ring that restarted its cycle with the new state
  // would show as a jump in width, from 162.5 px back to its size at the start.
  ui.set("screen", "dialing");
  EXPECT_TRUE(near(QColor(border_of(ui.item("RippleRingSecond")).rgb()), QColor("#818cf8")));
  EXPECT_NEAR(UiHarness::rect_of(ui.item("RippleRingSecond")).width(), before, 0.01);
  ui.set("screen", "connecting");
  EXPECT_EQ(ui.item("RippleRingFirst"), nullptr);
  EXPECT_EQ(ui.item("RippleRingSecond"), nullptr);
  EXPECT_FALSE(clock->property("running").toBool()) << "no rings, no frames";

  // Rings that come back pick up the cycle where it stood (1650 ms: the first at 0.75).
  ui.advance(400);
  // Had the clock gone on through the 400 ms without rings, the first ring would now be at 2050 /
  // 2200 = 0.93.
  ui.set("screen", "dialing");
  ASSERT_NE(ui.item("RippleRingFirst"), nullptr);
  EXPECT_NEAR(ui.item("RippleRingFirst")->property("progress").toDouble(), 0.75, 0.001);
  EXPECT_NEAR(ui.item("RippleRingSecond")->property("progress").toDouble(), 0.25, 0.001);
}

// The rows' tops and heights by objectName, in column order.
std::vector<std::pair<std::string, QRectF>> column_rows(UiHarness& ui) {
  std::vector<std::pair<std::string, QRectF>> rows;
  for (const char* name :
       {"CallCaption", "CallAvatarArea", "CallTitle", "CallNumberLine", "CallLabelTag", "CallDepartment",
        "IncomingCallActions", "DeclineReasonsPanel", "JoiningText", "CancelCallButton"}) {
    // Absent rows are skipped, so the result lists what is present. The order comes from the names
    // above, not from the layout: rows laid out in another order show up as wrong gaps in the test
    // below.
    if (QQuickItem* item = ui.item(name)) rows.emplace_back(name, UiHarness::rect_of(item));
  }
  return rows;
}

TEST(CallScreen, ColumnHoldsThePresentRowsCentredWith14Between) {
  struct Case {
    const char* number;
    const char* label;
    std::vector<std::string> rows;
  };
  // A number or label takes a row as soon as it is not empty. The last case pins this down: a
  // single space still gets its number line, while "" leaves neither a row nor a gap.
  const Case cases[] = {
      {"", "", {"CallCaption", "CallAvatarArea", "CallTitle", "CallDepartment", "IncomingCallActions"}},
      {"+44 207 946 0321",
       "VIP",
       {"CallCaption", "CallAvatarArea", "CallTitle", "CallNumberLine", "CallLabelTag", "CallDepartment",
        "IncomingCallActions"}},
      {"",
       "VIP",
       {"CallCaption", "CallAvatarArea", "CallTitle", "CallLabelTag", "CallDepartment", "IncomingCallActions"}},
      {" ",
       "",
       {"CallCaption", "CallAvatarArea", "CallTitle", "CallNumberLine", "CallDepartment", "IncomingCallActions"}},
  };
  UiHarness ui;
  ui.set("call_title", "Ann Lee");
  ui.set("call_department", "Sales");
  ui.set("screen", "ringing");
  // The texts change while the screen is up, so rows have to come and go in place and the column
  // has to centre itself again each time.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("number \"") + c.number + "\", label \"" + c.label + "\"");
    ui.set("call_number", c.number);
    ui.set("call_label", c.label);
    const auto rows = column_rows(ui);
    std::vector<std::string> names;
    for (const auto& [name, box] : rows) names.push_back(name);
    EXPECT_EQ(names, c.rows);
    for (size_t i = 1; i < rows.size(); ++i) {
      const QRectF above = rows[i - 1].second;
      const QRectF below = rows[i].second;
      // The spacer's 26 px and two gaps stand between the department and the actions.
      const double gap = rows[i].first == "IncomingCallActions" ? 14 + 26 + 14 : 14;
      // Gaps are measured between neighbours that are present, so a missing row must not leave a
      // double gap. Above the actions the distance is 14 + 26 + 14 = 54.
      EXPECT_NEAR(below.top() - above.bottom(), gap, 0.01) << rows[i].first;
      EXPECT_DOUBLE_EQ(below.left(), 32) << rows[i].first;
      // A row spans the column whatever its text: 540 less 32 on each side is 476.
      EXPECT_DOUBLE_EQ(below.width(), 540 - 64) << rows[i].first;
    }
    // The space above the first row equals the space below the last one in the 820 px high window.
    EXPECT_NEAR(rows.front().second.top(), 820 - rows.back().second.bottom(), 0.5) << "centred";
    // Fixed, so the growing rings, at most 290 px across, do not push the other rows about.
    EXPECT_DOUBLE_EQ(rows[1].second.height(), 300);
    EXPECT_DOUBLE_EQ(rows.back().second.height(), 108);
  }
}

TEST(CallScreen, LabelTagHugsItsTextCentredAndFlushLeftWhenTooWide) {
  UiHarness ui;
  ui.set("screen", "ringing");
  for (const char* label : {"V", "Priority customer", "An extraordinarily long label that runs far past the column"}) {
    SCOPED_TRACE(label);
    ui.set("call_label", label);
    QQuickItem* text = ui.item("tag_label");
    ASSERT_NE(text, nullptr);
    const double text_width = text->implicitWidth();
    const QRectF pill = ui.rect("tag_pill");
    // The pill is the text plus 12 px on each side, and is not capped at the column's width.
    EXPECT_NEAR(pill.width(), text_width + 24, 0.01);
    EXPECT_DOUBLE_EQ(pill.height(), 24);
    // Read from the window after the label has changed, so the expected place follows the width it
    // really has.
    const double content = ui.quick_window().width() - 64;
    // Centred while the pill fits: with 476 px of room, a 100 px pill starts at 32 + 188 = 220. A
    // wider one would give a negative offset; the max turns that into 0, so the pill starts at 32
    // and runs past the right side only.
    EXPECT_NEAR(pill.left(), 32 + std::max(content - pill.width(), 0.0) / 2, 0.01);
    EXPECT_NEAR(UiHarness::rect_of(text).center().x(), pill.center().x(), 0.01);
    EXPECT_NEAR(UiHarness::rect_of(text).center().y(), pill.center().y(), 0.01);
    // Qt reads eight digits as alpha first: 0x26 is 38 of 255, about 15 percent of the amber.
    EXPECT_TRUE(near(UiHarness::color_of(ui.item("tag_pill")), QColor("#26fbbf24")));
  }
}

TEST(CallScreen, ButtonsSitCentredAt540And800) {
  struct Case {
    int width;
    const char* screen;
    bool allow_decline;
    std::vector<std::pair<const char*, double>> boxes;  // button, window x of its 80 x 108 box
  };
  // A lone 80 px box starts at (540 - 80) / 2 = 230. A pair is 80 + 64 + 80 = 224 wide, so it
  // starts at (540 - 224) / 2 = 158 and its second box at 158 + 144 = 302. At 800 the same sums
  // give 360, 288 and 432.
  const Case cases[] = {
      {540, "ringing", true, {{"DeclineButton", 158}, {"AcceptButton", 302}}},
      {540, "ringing", false, {{"AcceptButton", 230}}},
      {540, "dialing", true, {{"CancelButton", 230}}},
      {800, "ringing", true, {{"DeclineButton", 288}, {"AcceptButton", 432}}},
      {800, "ringing", false, {{"AcceptButton", 360}}},
      {800, "dialing", true, {{"CancelButton", 360}}},
  };
  UiHarness ui;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " " + c.screen + (c.allow_decline ? "" : " no decline"));
    ui.resize({c.width, 820});
    // The places below hold for this width only, so a window that did not take it ends the test
    // here.
    ASSERT_EQ(ui.quick_window().width(), c.width);
    ui.set("allow_decline", c.allow_decline);
    ui.set("screen", c.screen);
    // -1 stands for no button seen yet; from the second button on, each top is compared with the
    // one before.
    double top = -1;
    for (const auto& [name, x] : c.boxes) {
      QQuickItem* button = ui.item(name);
      ASSERT_NE(button, nullptr) << name;
      const QRectF box = UiHarness::rect_of(button);
      EXPECT_DOUBLE_EQ(box.left(), x) << name;
      EXPECT_EQ(box.size(), QSizeF(80, 108)) << name;
      if (top >= 0) {
        EXPECT_DOUBLE_EQ(box.top(), top) << "one line";
      }
      top = box.top();
      // Decline has the smaller disc but the same 80 x 108 box, and the label is 90 px below the
      // top of the box in both, so the labels line up despite the different discs.
      const double size = std::string(name) == "DeclineButton" ? 68 : 80;
      EXPECT_EQ(UiHarness::rect_of(ui.item("circle", button)).size(), QSizeF(size, size)) << name;
      EXPECT_DOUBLE_EQ(UiHarness::rect_of(ui.item("label", button)).top(), box.top() + 90) << name;
    }
    // Only a ringing call with declining turned off must lack the button; the other cases have
    // nothing more to check.
    if (c.allow_decline || std::string(c.screen) != "ringing") continue;
    EXPECT_EQ(ui.item("DeclineButton"), nullptr);
  }
}

TEST(CallScreen, AllowDeclineChangesTheRowWhileItRings) {
  UiHarness ui;
  ui.set("allow_decline", false);
  ui.set("screen", "ringing");
  // A QPointer turns null when its item is destroyed, so the later comparison cannot be fooled by
  // a rebuilt row that happens to get the same address.
  QPointer<QQuickItem> row = ui.item("IncomingCallActions");
  ASSERT_TRUE(row);
  EXPECT_EQ(ui.item("DeclineButton"), nullptr);
  // Counts labels under the row: only Accept's may be there, so a caption left without its button
  // is caught.
  EXPECT_EQ(ui.items("label", row).size(), 1u) << "no Decline label either";
  const double alone = ui.rect("AcceptButton").left();

  ui.set("allow_decline", true);
  EXPECT_EQ(ui.item("IncomingCallActions"), row.data()) << "the same row";
  ASSERT_NE(ui.item("DeclineButton"), nullptr);
  EXPECT_LT(ui.rect("DeclineButton").left(), ui.rect("AcceptButton").left()) << "Decline on the left";
  // The second button and the gap add 80 + 64 = 144 px to the row. Centring shares that between
  // both sides, so Accept moves right by half, 72, from 230 to 302.
  EXPECT_DOUBLE_EQ(ui.rect("AcceptButton").left() - alone, 72);

  ui.set("allow_decline", false);
  EXPECT_EQ(ui.item("DeclineButton"), nullptr);
  // Turning it off again has to bring Accept back to exactly where it stood alone.
  EXPECT_DOUBLE_EQ(ui.rect("AcceptButton").left(), alone);
}

TEST(CallScreen, ClicksSendTheirCallbacksAndWriteDeclining) {
  UiHarness ui;
  Transcript out(ui.window());
  ui.set("call_title", "Ann Lee");
  ui.set("screen", "ringing");
  // The item is looked up anew on each call, since clicks swap the parts of the screen. `under`
  // picks one of several items called "touch". A missing item is reported and ends the lambda, not
  // the whole test.
  auto click = [&](const char* name, QQuickItem* under = nullptr) {
    QQuickItem* found = ui.item(name, under);
    ASSERT_NE(found, nullptr) << name;
    ui.click(UiHarness::rect_of(found).center());
  };

  // Accept, twice: each click raises it again and the screen stays.
  click("touch", ui.item("AcceptButton"));
  click("touch", ui.item("AcceptButton"));
  EXPECT_EQ(out.take(), (std::vector<std::string>{"accept_call", "accept_call"}));
  ASSERT_NE(ui.item("IncomingCallActions"), nullptr);

  // Decline opens the reasons and tells nobody.
  click("touch", ui.item("DeclineButton"));
  // take() empties the transcript, so this list covers the Decline click alone and would show a
  // decline_call sent too early.
  EXPECT_EQ(out.take(), std::vector<std::string>{"declining=true"});
  ASSERT_NE(ui.item("DeclineReasonsPanel"), nullptr);
  EXPECT_EQ(ui.item("IncomingCallActions"), nullptr);
  std::vector<QString> labels;
  for (QQuickItem* row : ui.items("DeclineReasonRow")) {
    labels.push_back(row->property("label").toString());
    EXPECT_EQ(UiHarness::rect_of(row).size(), QSizeF(300, 44));
    // 270 is the middle of the 540 px window; pill and label are checked separately, as either
    // could be off centre alone.
    EXPECT_NEAR(UiHarness::rect_of(row).center().x(), 270, 0.01);
    EXPECT_NEAR(UiHarness::rect_of(ui.item("reason_label", row)).center().x(), 270, 0.01);
  }
  EXPECT_EQ(labels,
            (std::vector<QString>{"I'm with a customer", "Going on a break", "Wrong department", "Other reason"}));
  EXPECT_EQ(text_of(ui, "DeclineQuestion"), "Why can't you take it?");

  // Between two pills nothing happens.
  const auto rows = ui.items("DeclineReasonRow");
  // Halfway between the bottom of the first pill and the top of the second, to show that the touch
  // areas end with the pills.
  ui.click({270, (UiHarness::rect_of(rows[0]).bottom() + UiHarness::rect_of(rows[1]).top()) / 2});
  EXPECT_TRUE(out.take().empty());

  // A reason: the flag first, then the code (never the label); the buttons come back.
  ui.click(UiHarness::rect_of(rows[1]).center());
  EXPECT_EQ(out.take(), (std::vector<std::string>{"declining=false", "decline_call(BREAK)"}));
  EXPECT_EQ(ui.item("DeclineReasonsPanel"), nullptr);
  EXPECT_NE(ui.item("IncomingCallActions"), nullptr);

  // Back, clicked far to the right of the word, on its line.
  click("touch", ui.item("DeclineButton"));
  const QRectF back = ui.rect("DeclineBack");
  // The touch line is as wide as the column, 540 - 64 = 476, not just as wide as the word.
  EXPECT_DOUBLE_EQ(back.width(), 540 - 64);
  ui.click({back.right() - 4, back.center().y()});
  EXPECT_EQ(out.take(), (std::vector<std::string>{"declining=true", "declining=false"}));
  EXPECT_NE(ui.item("IncomingCallActions"), nullptr);

  // Each reason sends its own code.
  for (const char* code : {"WITH_CUSTOMER", "BREAK", "WRONG_DEPARTMENT", "OTHER"}) {
    // Choosing a reason closes the panel, so each round opens it again and searches the new rows.
    // The row is found by its `code`, not by its place, so this part does not depend on the order
    // of the reasons.
    click("touch", ui.item("DeclineButton"));
    QQuickItem* chosen = nullptr;
    for (QQuickItem* row : ui.items("DeclineReasonRow")) {
      if (row->property("code").toString() == code) chosen = row;
    }
    ASSERT_NE(chosen, nullptr) << code;
    ui.click(UiHarness::rect_of(chosen).center());
    // The full list also shows that each choice closes the panel before it sends, and sends only
    // once.
    EXPECT_EQ(out.take(), (std::vector<std::string>{"declining=true", "declining=false",
                                                    std::string("decline_call(") + code + ")"}));
  }

  // Cancel on an outgoing call hangs up and leaves the screen as it is.
  ui.set("screen", "dialing");
  click("touch", ui.item("CancelButton"));
  EXPECT_EQ(out.take(), std::vector<std::string>{"hang_up"});
  // The click only reports. The screen stays on dialing until the property is changed from
  // outside, so the button is still there.
  EXPECT_NE(ui.item("CancelCallButton"), nullptr);
  EXPECT_TRUE(ui.warnings().isEmpty()) << ui.warnings().front().toString().toStdString();
}

TEST(CallScreen, ReasonPillTurnsRoseUnderThePointer) {
  UiHarness ui;
  // Set directly instead of by a click, so the pointer has not been on the screen before the
  // resting colours are read.
  ui.set("declining", true);
  ui.set("screen", "ringing");
  const auto rows = ui.items("DeclineReasonRow");
  ASSERT_EQ(rows.size(), 4u);
  for (QQuickItem* row : rows) {
    // The resting pill is white at alpha 15 of 255 with a slightly stronger border, alpha 31.
    // Since near() compares alpha too, the hover tint at alpha 51 cannot pass for it.
    EXPECT_TRUE(near(UiHarness::color_of(row), QColor("#0fffffff")));
    EXPECT_TRUE(near(border_of(row), QColor("#1fffffff")));
  }
  ui.hover(UiHarness::rect_of(rows[2]).center());
  EXPECT_TRUE(near(UiHarness::color_of(rows[2]), QColor("#33f43f5e")));
  EXPECT_TRUE(near(border_of(rows[2]), QColor("#88f43f5e")));
  EXPECT_TRUE(near(UiHarness::color_of(rows[1]), QColor("#0fffffff"))) << "only the pill under the pointer";
  // Fill and border both have to go back once the pointer has left, so no pill stays marked as if
  // chosen.
  ui.hover({5, 5});
  EXPECT_TRUE(near(UiHarness::color_of(rows[2]), QColor("#0fffffff")));
  EXPECT_TRUE(near(border_of(rows[2]), QColor("#1fffffff")));
}

TEST(CallScreen, TextsStayOnOneLineAndAreShownAsPlainText) {
  UiHarness ui;
  // Names and departments may contain markup characters. Read as rich text, the tags would vanish
  // from the screen and style the text instead.
  ui.set("call_title", "<b>Maximilian Alexander Fitzgerald-Smythe</b>");
  ui.set("call_department", "Sales & <i>Support</i>");
  ui.set("call_number", "+44 207 946 0321");
  ui.set("screen", "ringing");
  for (const char* name : {"CallTitle", "CallDepartment", "CallNumberLine", "CallCaption"}) {
    QQuickItem* text = ui.item(name);
    ASSERT_NE(text, nullptr) << name;
    // 0 is Qt's plain text format. The automatic format would guess from the content and could
    // take this title for rich text.
    EXPECT_EQ(text->property("textFormat").toInt(), 0) << name << " is plain text";
    EXPECT_EQ(text->property("lineCount").toInt(), 1) << name;
    // Not truncated means that no part of the text is replaced by an ellipsis, even where it is
    // wider than the column.
    EXPECT_FALSE(text->property("truncated").toBool()) << name;
  }
  EXPECT_TRUE(ui.item("CallTitle")->property("text").toString().startsWith("<b>"));
  // A title wider than the column stays whole and centred, running past both edges of the
  // column; the window keeps its size (the floor counts the controls only).
  QQuickItem* title = ui.item("CallTitle");
  // The premise of the checks that follow: unless the title is wider than the 476 px column, the
  // centring and the unchanged window width would prove nothing.
  EXPECT_GT(title->implicitWidth(), 540 - 64);
  EXPECT_EQ(ui.quick_window().minimumWidth(), 460);
  EXPECT_EQ(ui.quick_window().width(), 540);
  // 270 is half of 540: the overflow is shared by both sides, unlike the label tag, which stays at
  // the column's left edge when it is too wide.
  EXPECT_NEAR(UiHarness::rect_of(title).center().x(), 270, 0.5);
  EXPECT_EQ(title->property("elide").toInt(), int(Qt::ElideNone));
}

}  // namespace
