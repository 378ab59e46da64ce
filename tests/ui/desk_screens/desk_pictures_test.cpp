// Pictures of the desk screens as a user sees them, kept under test-output/ui/, checked at probe
// pixels: solid fills, translucent fills over the desk's background, and the colour of texts.
#include <gtest/gtest.h>
#include <QQuickItem>
#include <QQuickWindow>

#include <cmath>

#include "desk_probes.h"

namespace {

using talvenne::test::UiHarness;
using namespace talvenne::test::desk;

const char* const busy_desk = "tests/ui/desk_screens/fixtures/busy_desk.json";
const QColor background("#111214");

// Whether the box shows text or an icon in the colour: some pixel lies on the way from the
// background to the colour, at least 70 % of the way (small texts never reach full strength).
::testing::AssertionResult shows_colour(const QImage& shot, const QRectF& box, QColor colour) {
  const double dr = colour.red() - background.red();
  const double dg = colour.green() - background.green();
  const double db = colour.blue() - background.blue();
  // The colour must differ from the background. If they are equal this is 0, t becomes NaN, no
  // pixel counts and the result is a failure.
  const double length2 = dr * dr + dg * dg + db * db;
  double best = 0;
  // Samples are taken at the centres of logical pixels. A box without any area gives no samples
  // and therefore fails.
  for (int y = int(box.top()); y < int(box.bottom()); ++y) {
    for (int x = int(box.left()); x < int(box.right()); ++x) {
      const QColor c = pixel(shot, {x + 0.5, y + 0.5});
      const double r = c.red() - background.red();
      const double g = c.green() - background.green();
      const double b = c.blue() - background.blue();
      // How far the pixel has moved from the background towards the colour, as a projection on the
      // line between them. For #f3f4f6 each channel differs by 226, so a half-blended edge pixel
      // (130, 131, 133) gives 0.5, and a red of about 175 is needed to reach 0.7.
      const double t = (r * dr + g * dg + b * db) / length2;
      // The distance from that line keeps other colours out. When looking for #f87171, a white
      // pixel has t of about 1.4 but lies some 170 off the line, so it does not count.
      const double off = std::hypot(r - t * dr, g - t * dg, b - t * db);
      if (off <= 12) best = std::max(best, t);
    }
  }
  if (best >= 0.7) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the box reaches only " << best << " of " << colour.name().toStdString();
}

// Half the height keeps the probe away from rounded corners, and a small step from the left edge
// is meant to land on the fill before the label begins.
QPointF inside_left(const QRectF& box, double by = 5) { return {box.left() + by, box.center().y()}; }

// No fixture is loaded, so this pictures the starting values: the banner is up, the status dot is
// grey and the list of recent calls is empty.
TEST(DeskPictures, DefaultDesk) {
  UiHarness ui;
  const QImage shot = ui.grab();
  ui.save_png(shot, "desk-default");
  EXPECT_TRUE(close_colour(pixel(shot, {270, 500}), background));
  EXPECT_TRUE(close_colour(pixel(shot, ui.rect("DeskStatusDot").center()), argb("#6b7280")));
  EXPECT_TRUE(close_colour(pixel(shot, ui.rect("DeskDayIcon").center()), argb("#fbbf24")));
  EXPECT_TRUE(shows_colour(shot, ui.rect("DeskGreeting"), argb("#f3f4f6")));
  EXPECT_TRUE(shows_colour(shot, ui.rect("ReconnectingBanner"), argb("#fbbf24")));
  EXPECT_TRUE(shows_colour(shot, ui.rect("RecentCallsEmptyText"), argb("#6f747d")));
  // The half pixel puts the probe in the middle of the hairline instead of on its edge. White at
  // alpha 18 of 255 over the background comes to about (34, 35, 37).
  EXPECT_TRUE(
      close_colour(pixel(shot, {300, ui.rect("DeskDivider").top() + 0.5}), over(argb("#12ffffff"), background), 3));
}

TEST(DeskPictures, BusyDesk) {
  UiHarness ui;
  ui.load_fixture(busy_desk);
  // The boxes below are read from the live screen after the grab, so they match the picture only
  // as long as nothing changes the layout in between.
  const QImage shot = ui.grab();
  ui.save_png(shot, "desk-busy");
  EXPECT_TRUE(close_colour(pixel(shot, ui.rect("DeskStatusDot").center()), argb("#34d399")));
  EXPECT_TRUE(close_colour(pixel(shot, ui.rect("DeskDayIcon").center()), argb("#fb923c")));
  // The fill is translucent, so the expected colour is a blend: alpha 31 of 255 over the
  // background gives about (17, 38, 33), far from the plain #10b981.
  EXPECT_TRUE(close_colour(pixel(shot, inside_left(ui.rect("NewCallButton"), 8)), over(argb("#1f10b981"), background)));
  EXPECT_TRUE(shows_colour(shot, ui.rect("label", ui.item("NewCallButton")), argb("#34d399")));
  // Every row uses the same names for its parts, so each lookup is limited to its own row; without
  // that, the first row would be checked again and again.
  for (QQuickItem* row : ui.items("WaitingCallerRow")) {
    EXPECT_TRUE(
        close_colour(pixel(shot, inside_left(ui.rect("TakeButton", row))), over(argb("#2610b981"), background)));
    EXPECT_TRUE(shows_colour(shot, ui.rect("position", row), argb("#f87171")));
  }
  EXPECT_TRUE(shows_colour(shot, ui.rect("count"), argb("#f87171")));
  EXPECT_TRUE(shows_colour(shot, ui.rect("DepartmentNoteLine"), argb("#6f747d")));
  for (QQuickItem* row : ui.items("RecentCallRow")) {
    EXPECT_TRUE(shows_colour(shot, ui.rect("title", row), argb("#d4d6db")));
    EXPECT_TRUE(shows_colour(shot, ui.rect("icon", row), argb("#565b63")));
  }
  EXPECT_EQ(ui.item("ReconnectingBanner"), nullptr);

  // Under the pointer: the Take button turns solid and its label white.
  QQuickItem* first = ui.items("WaitingCallerRow")[0];
  // Hovering changes only the live screen. The first picture keeps the old look, so a second grab
  // is needed.
  ui.hover(ui.rect("TakeButton", first).center());
  const QImage hovered = ui.grab();
  ui.save_png(hovered, "desk-busy-take-hovered");
  // No blending here: the hovered fill is opaque, while the same point was a faint tint in the
  // first picture.
  EXPECT_TRUE(close_colour(pixel(hovered, inside_left(ui.rect("TakeButton", first))), argb("#10b981")));
  EXPECT_TRUE(shows_colour(hovered, ui.rect("label", first), argb("#ffffff")));
}

TEST(DeskPictures, AwayWithTheHintCard) {
  UiHarness ui;
  ui.load_fixture(busy_desk);
  // Each text is set separately, because the status, its label, the hint and the action are
  // independent properties. The dot's colour is checked after agent_status changes from the
  // fixture's value.
  ui.set("agent_status", "AWAY");
  ui.set("status_label", "Away");
  ui.set("status_hint", "You're away, calls won't ring here.");
  ui.set("status_action", "I'm back");
  ui.set("day_period", "evening");
  ui.set("greeting", "Good evening, Mira");
  const QImage shot = ui.grab();
  ui.save_png(shot, "desk-away-hint");
  EXPECT_TRUE(close_colour(pixel(shot, ui.rect("DeskStatusDot").center()), argb("#fbbf24")));
  // The whole box is searched for the evening icon's colour, so the check does not depend on a
  // stroke passing through its centre.
  EXPECT_TRUE(shows_colour(shot, ui.rect("DeskDayIcon"), argb("#a5b4fc")));
  EXPECT_TRUE(close_colour(pixel(shot, inside_left(ui.rect("card"), 6)), over(argb("#14fbbf24"), background)));
  EXPECT_TRUE(close_colour(pixel(shot, inside_left(ui.rect("button"), 6)), argb("#0ea371")));
  EXPECT_TRUE(shows_colour(shot, ui.rect("hint"), argb("#fcd34d")));
  EXPECT_TRUE(shows_colour(shot, ui.rect("label", ui.item("StatusHintCard")), argb("#ffffff")));
}

TEST(DeskPictures, Reconnecting) {
  UiHarness ui;
  ui.load_fixture(busy_desk);
  // agent_status stays as the fixture set it, yet the dot must turn from green to grey: a lost
  // connection takes precedence over the agent's own status.
  ui.set("connected", false);
  ui.set("status_label", "Connecting");
  const QImage shot = ui.grab();
  ui.save_png(shot, "desk-reconnecting");
  EXPECT_TRUE(close_colour(pixel(shot, ui.rect("DeskStatusDot").center()), argb("#6b7280")));
  EXPECT_TRUE(shows_colour(shot, ui.rect("ReconnectingBanner"), argb("#fbbf24")));
  EXPECT_TRUE(shows_colour(shot, ui.rect("SignOutLink"), argb("#565b63")));
}

TEST(DeskPictures, StationComputerOnShift) {
  UiHarness ui;
  ui.load_fixture(busy_desk);
  ui.set("station_mode", true);
  ui.set("shift_line", "Mira Holm on shift since 07:30");
  // The pointer is placed before the grab, so the picture holds the link's lighter hover colour
  // and not its resting #f87171.
  ui.hover(ui.rect("EndShiftLink").center());
  const QImage shot = ui.grab();
  ui.save_png(shot, "desk-station-on-shift");
  EXPECT_TRUE(shows_colour(shot, ui.rect("ShiftLineText"), argb("#a7abb3")));
  EXPECT_TRUE(shows_colour(shot, ui.rect("EndShiftLink"), argb("#fca5a5")));
  // A point 20 px above the shift row must be plain background, so neither the row nor its
  // highlight paints beyond its own box.
  EXPECT_TRUE(close_colour(pixel(shot, {270, ui.rect("EndShiftButton").top() - 20}), background));
}

TEST(DeskPictures, StationScreen) {
  UiHarness ui;
  ui.set("business_name", "Harbour Dental");
  ui.set("station_name", "Front desk 2");
  // The names are set first, so the station screen already has its texts when it appears.
  ui.set("screen", "station");
  const QImage shot = ui.grab();
  ui.save_png(shot, "station-screen");
  const QRectF card = ui.rect("StationCard");
  EXPECT_TRUE(close_colour(pixel(shot, {10, 10}), background)) << "covers the backdrop";
  // The card is white at alpha 8 of 255, which lifts the background by only about 7 per channel,
  // to roughly (24, 25, 27).
  EXPECT_TRUE(close_colour(pixel(shot, {card.left() + 6, card.center().y()}), over(argb("#08ffffff"), background)));
  EXPECT_TRUE(shows_colour(shot, ui.rect("StationName"), argb("#f3f4f6")));
  EXPECT_TRUE(shows_colour(shot, ui.rect("StationBusinessLine"), argb("#8a8f98")));
  EXPECT_TRUE(shows_colour(shot, ui.rect("StationCardTitle"), argb("#e8e9ec")));
  EXPECT_TRUE(shows_colour(shot, ui.rect("QuitLink"), argb("#565b63")));
}

}  // namespace
