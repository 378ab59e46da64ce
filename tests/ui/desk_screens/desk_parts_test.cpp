// The desk's conditional parts: the status hint card, the shift row, and how each part's coming
// and going moves the rest; and the desk at its minimum size with long texts and many rows.
#include <gtest/gtest.h>
#include <QQuickItem>
#include <QQuickWindow>

#include "desk_probes.h"

namespace {

using talvenne::test::RaisedCallback;
using talvenne::test::UiHarness;
using namespace talvenne::test::desk;

const char* const busy_desk = "tests/ui/desk_screens/fixtures/busy_desk.json";
const char* const long_desk = "tests/ui/desk_screens/fixtures/long_desk.json";

// Only the window width, the label's natural width and the card's top are read from the live
// screen; the rest is worked out from them, so call this again after each resize or text change.
// At a width of 540 with a label 60 wide, the button is 88 wide at x 416, ending 8 px inside the
// card's right edge at 512, and the hint gets 44 to 404, which is 360.
std::vector<Look> hint_card_looks(UiHarness& ui) {
  const double W = ui.item("DeskScreen")->width();
  const QRectF box = ui.rect("StatusHintCard");
  // The rows below take y from the measured box, which would agree with itself wherever the card
  // sat. This line ties that y to the bottom of the summary.
  EXPECT_NEAR(box.y(), ui.rect("DeskTodaySummary").bottom(), 0.01);
  const double label = natural_width(ui.item("label", ui.item("StatusHintCard")));
  const double button_w = label + 28;
  const double button_x = 28 + W - 56 - 8 - button_w;
  // The 64 px part is a 16 px gap above a 48 px card. The label's y and height are left open, as
  // they depend on the font; the test compares its centre with the button's instead.
  return {
      {"StatusHintCard", {28, box.y(), W - 56, 64}},
      {"card", {28, box.y() + 16, W - 56, 48}, argb("#14fbbf24")},
      {"hint", {44, box.y() + 16, button_x - 12 - 44, 48}, argb("#fcd34d"), 13.5, 400},
      {"button", {button_x, box.y() + 24, button_w, 32}, argb("#0ea371")},
      {"label", {button_x + 14, any, label, any}, argb("#ffffff"), 13, 600},
  };
}

TEST(StatusHintCard, LaysOutLightsUpAndRaisesSetAvailable) {
  UiHarness ui;
  ui.load_fixture(busy_desk);
  // Both boxes are measured while no hint is set. They depend on the window size, so the
  // comparisons further down come after the window is back at 540 x 820.
  const double list_top = ui.rect("DeskScrollArea").top();
  const QRectF footer = ui.rect("DeskFooterRow");
  ui.set("status_hint", "You're away, calls won't ring here.");
  ui.set("status_action", "I'm back");
  for (const QSize size : {QSize(540, 820), QSize(460, 640)}) {
    // The resize has to come first, because hint_card_looks reads the width and label of the
    // screen as it stands.
    ui.resize(size);
    expect_looks(ui, hint_card_looks(ui), ui.item("StatusHintCard"), std::to_string(size.width()));
  }
  ui.resize({540, 820});
  QQuickItem* card = ui.item("card");
  EXPECT_EQ(card->property("radius").toDouble(), 12);
  EXPECT_EQ(card->property("border").value<QObject*>()->property("color").value<QColor>(), argb("#40fbbf24"));
  EXPECT_EQ(text_of(ui.item("hint")), "You're away, calls won't ring here.");
  // The label is looked up inside the hint card because other buttons, such as NewCallButton, have
  // an item of the same name.
  EXPECT_NEAR(ui.rect("label", ui.item("StatusHintCard")).center().y(), ui.rect("button").center().y(), 0.01);
  EXPECT_NEAR(ui.rect("DeskScrollArea").top(), list_top + 64, 0.01) << "the list moves down by 64";
  EXPECT_EQ(ui.rect("DeskFooterRow"), footer) << "the footer stays";

  ui.hover(ui.rect("button").center());
  EXPECT_EQ(UiHarness::color_of(ui.item("button")), argb("#10b981"));
  EXPECT_EQ(UiHarness::color_of(ui.item("label", ui.item("StatusHintCard"))), argb("#ffffff"));
  // The hint lies on the card but outside the button, so this shows both that the highlight goes
  // away and that the card around the button does not cause it.
  ui.hover(ui.rect("hint").center());
  EXPECT_EQ(UiHarness::color_of(ui.item("button")), argb("#0ea371"));

  const QRectF button = ui.rect("button");
  // The last two points miss the button by 4 px yet are still on the card, which reaches 8 px
  // beyond the button above and to the right. They prove that only the button itself reacts.
  const std::pair<QPointF, std::vector<RaisedCallback>> clicks[] = {
      {button.center(), {{"set_available", ""}}},
      {ui.rect("hint").center(), {}},
      {{button.center().x(), button.top() - 4}, {}},
      {{button.right() + 4, button.center().y()}, {}},
  };
  for (const auto& [at, raised] : clicks) {
    // Without this, the callback of the first click would still be in the list when the clicks
    // that must raise nothing are compared with an empty one.
    ui.clear_callbacks();
    ui.click(at);
    EXPECT_EQ(ui.callbacks(), raised) << at.x() << "," << at.y();
  }

  // A new action label resizes the button; an empty one leaves a 28 x 32 button that still works.
  ui.set("status_action", "I'm ready");
  expect_looks(ui, hint_card_looks(ui), ui.item("StatusHintCard"), "I'm ready");
  ui.set("status_action", "");
  expect_near_box(ui.rect("button"), {any, any, 28, 32}, "empty action");
  ui.clear_callbacks();
  ui.click(ui.rect("button").center());
  EXPECT_EQ(ui.callbacks(), (std::vector<RaisedCallback>{{"set_available", ""}}));
  // This comes last because an empty hint removes the whole card, and with it the button and label
  // that the checks above look up.
  ui.set("status_hint", "");
  EXPECT_EQ(ui.item("StatusHintCard"), nullptr);
  EXPECT_NEAR(ui.rect("DeskScrollArea").top(), list_top, 0.01) << "the 26 px gap follows the figures again";
}

TEST(EndShiftButton, SitsAboveTheFooterLightsUpAndRaisesEndShift) {
  UiHarness ui;
  ui.load_fixture(busy_desk);
  const QRectF list = ui.rect("DeskScrollArea");
  ui.set("station_mode", true);
  ui.set("shift_line", "Mira Holm on shift since 07:30");
  for (const QSize size : {QSize(600, 820), QSize(540, 820), QSize(460, 640)}) {
    ui.resize(size);
    const double W = size.width();
    // The row is 26 px high and ends 36 px above the window's bottom: 758 to 784 at a height of
    // 820, 578 to 604 at 640. The sum uses the requested size, so the window must accept all three
    // sizes unchanged.
    const double y = size.height() - 36 - 26;
    const double link = natural_width(ui.item("EndShiftLink"));
    expect_looks(ui,
                 {{"EndShiftButton", {28, y, W - 56, 26}},
                  {"ShiftLineText",
                   {28, y, natural_width(ui.item("ShiftLineText")), 26},
                   argb("#a7abb3"),
                   12.5,
                   400,
                   "Mira Holm on shift since 07:30"},
                  {"EndShiftLink", {W - 28 - link, y, link, 26}, argb("#f87171"), 12.5, 600, "End my shift"}},
                 nullptr, std::to_string(size.width()));
    EXPECT_NEAR(ui.rect("DeskScrollArea").bottom(), y, 0.01);
  }
  ui.resize({540, 820});
  // The list was measured before the shift row appeared, so its height can only be compared once
  // the window has the same size again.
  EXPECT_NEAR(ui.rect("DeskScrollArea").height(), list.height() - 26, 0.01) << "the list gives up 26";
  ui.hover(ui.rect("EndShiftLink").center());
  EXPECT_EQ(UiHarness::color_of(ui.item("EndShiftLink")), argb("#fca5a5"));
  ui.hover(ui.rect("ShiftLineText").center());
  EXPECT_EQ(UiHarness::color_of(ui.item("EndShiftLink")), argb("#f87171"));
  // The third click hits the middle of the row itself: the row is named as a button, but only the
  // link at its right end raises the callback.
  for (const auto& [at, raised] : std::vector<std::pair<QPointF, std::vector<RaisedCallback>>>{
           {ui.rect("EndShiftLink").center(), {{"end_shift", ""}}},
           {ui.rect("ShiftLineText").center(), {}},
           {ui.rect("EndShiftButton").center(), {}}}) {
    ui.clear_callbacks();
    ui.click(at);
    EXPECT_EQ(ui.callbacks(), raised) << at.x();
  }
  // An empty shift line still leaves the link at the right end.
  ui.set("shift_line", "");
  // 512 is the width of 540 less the 28 px margin.
  EXPECT_NEAR(ui.rect("EndShiftLink").right(), 512, 0.01);
  ui.set("station_mode", false);
  EXPECT_EQ(ui.item("EndShiftButton"), nullptr);
  EXPECT_EQ(ui.rect("DeskScrollArea"), list);
}

// Changes carry over from case to case. When StatusHintCard has its turn, NewCallButton is still
// shown from the case before, and hiding it must leave the card in place.
TEST(DeskParts, EachConditionalPartFollowsItsOwnPropertyAlone) {
  struct Case {
    const char* part;
    const char* property;
    QVariant shown;
    QVariant hidden;
  };
  // The banner's values are the other way round, since it shows while connected is false. A single
  // space is enough to show the hint card, so the condition is that the text is not empty, not
  // that it has visible characters.
  const Case cases[] = {
      {"NewCallButton", "can_dial", true, false},         {"StatusHintCard", "status_hint", " ", ""},
      {"EndShiftButton", "station_mode", true, false},    {"ReconnectingBanner", "connected", false, true},
      {"CallBackButton", "allow_call_back", true, false},
  };
  UiHarness ui;
  ui.load_fixture(busy_desk);
  for (const auto& c : cases) {
    ui.set(c.property, c.hidden);
    EXPECT_EQ(ui.item(c.part), nullptr) << c.part;
    ui.set(c.property, c.shown);
    EXPECT_NE(ui.item(c.part), nullptr) << c.part;
    for (const auto& other : cases) {
      // Comparing addresses works because both loops take references into the same array; copies
      // would never match, and the part would then be hidden by its own property.
      if (&other == &c) continue;
      ui.set(other.property, other.hidden);
      EXPECT_NE(ui.item(c.part), nullptr) << c.part << " stays when " << other.property << " changes";
    }
  }
  // The hint card needs only the hint; the call-back button is in every row.
  ui.set("status_action", "");
  ui.set("status_hint", "Wrapping up the last call.");
  EXPECT_NE(ui.item("StatusHintCard"), nullptr);
  ui.set("allow_call_back", true);
  EXPECT_EQ(ui.items("CallBackButton").size(), 3u);
}

TEST(DeskParts, NothingIsCutOffOrOverlapsAtTheMinimumSizeWithLongTextsAndManyRows) {
  UiHarness ui;
  ui.load_fixture(long_desk);
  for (const QSize size : {QSize(460, 640), QSize(540, 820), QSize(900, 700)}) {
    ui.resize(size);
    QQuickItem* desk = ui.item("DeskScreen");
    // The window can end up wider than requested, because the long business name lifts the minimum
    // width above 460. The bounds therefore come from the real window, not from the size asked
    // for.
    const QSize window = ui.quick_window().size();
    const std::string at = std::to_string(window.width()) + "x" + std::to_string(window.height());
    EXPECT_GE(window.width(), size.width());
    EXPECT_NEAR(desk->width(), window.width(), 0.01);
    EXPECT_GE(window.width(), desk->property("minimum_width").toDouble()) << at;
    EXPECT_GE(window.height(), desk->property("minimum_height").toDouble()) << at;
    const auto faults = cut_off_or_overlapping(desk, QRectF(0, 0, window.width(), window.height()));
    // Each fault becomes a failure of its own, so one run lists them all for every size.
    for (const auto& fault : faults) ADD_FAILURE() << at << ": " << fault;
    // Every caller row and recent call exists and can be scrolled to.
    EXPECT_EQ(ui.items("WaitingCallerRow").size(), 5u);
    EXPECT_EQ(ui.items("RecentCallRow").size(), 10u);
    if (size == QSize(460, 640)) ui.save_png(ui.grab(), "desk-long-texts-minimum");
  }
  // The window's floor is the desk's: the business name and the hint cannot be narrower.
  ui.resize({300, 300});
  QQuickItem* desk = ui.item("DeskScreen");
  // The desk's minimum may be a fraction while a window has whole pixels, hence the rounding up
  // and the tolerance of 1.
  EXPECT_NEAR(ui.quick_window().width(), std::ceil(desk->property("minimum_width").toDouble()), 1);
  EXPECT_GT(ui.quick_window().width(), 460) << "a long business name widens the floor";
  EXPECT_EQ(ui.quick_window().height(), 640);
  // The streamed part is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(ui.warnings().isEmpty()) << ui.warnings().front().toString().toStdString();
}

TEST(DeskParts, MinimumHeightIsTheColumnsFixedCellsWithAFiftyPixelList) {
  UiHarness ui;
  ui.load_fixture(busy_desk);
  QQuickItem* desk = ui.item("DeskScreen");
  // The heights are read anew on each call, so the sum follows texts that wrap to more lines. The
  // constants add up to 206, of which 50 is the list; a change to the column's spacing has to be
  // repeated here.
  auto fixed = [&] {
    return 22 + 24 + 34 + ui.item("DeskDateLine")->height() + 6 + ui.item("DeskGreetingRow")->height() + 8 +
           ui.item("DeskTodaySummary")->height() + 26 + 50 + 22 + 14;
  };
  EXPECT_NEAR(desk->property("minimum_height").toDouble(), fixed(), 0.01);
  ui.set("status_hint", "You're offline, calls won't ring here.");
  ui.set("station_mode", true);
  EXPECT_NEAR(desk->property("minimum_height").toDouble(), fixed() + 64 + 26, 0.01);
  // Tall enough that the window's own floor is not what holds: the list stops at 50.
  for (int i = 0; i < 90; ++i) ui.set("today_summary", ui.window().desk().today_summary() + " And more calls.");
  EXPECT_GT(desk->property("minimum_height").toDouble(), 640);
  ui.resize({540, 300});
  EXPECT_NEAR(ui.quick_window().height(), std::ceil(desk->property("minimum_height").toDouble()), 1);
  // The window's height is rounded up to a whole pixel and the list takes what is left over, so it
  // may be slightly more than 50.
  EXPECT_NEAR(ui.rect("DeskScrollArea").height(), 50, 1);
  EXPECT_TRUE(cut_off_or_overlapping(desk, QRectF(QPointF(0, 0), ui.quick_window().size())).empty());
}

}  // namespace
