// The desk's header, footer, New call pill and reconnecting banner: geometry, looks and texts at
// the preferred and the minimum size, the status dot and day icon rules, hover looks, and the
// callbacks their clicks raise.
#include <gtest/gtest.h>
#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>

#include "desk_probes.h"

namespace {

using talvenne::test::RaisedCallback;
using talvenne::test::UiHarness;
using namespace talvenne::test::desk;

// Checks the desk's frame in two ways. frame_looks works out a table of boxes, colours and fonts
// from the window's current size and the natural widths of its texts, and expect_looks holds the
// items against it, so a longer name or another font moves the expectation along with the layout.
// The other tests change a property, move the pointer or click, and compare the result with fixed
// values or with what they measured before. This fixture brings the New call pill, which the
// defaults lack; it is also connected, so a test that needs the banner sets connected to false
// after loading it.
const char* const busy_desk = "tests/ui/desk_screens/fixtures/busy_desk.json";

// The header rows and the footer as the desk lays them out for the window's current size, from
// the texts' natural sizes.
std::vector<Look> frame_looks(UiHarness& ui) {
  QQuickItem* desk = ui.item("DeskScreen");
  const double W = desk->width();
  const double H = desk->height();
  // The frame keeps 28 px free on either side, which leaves 484 px at a width of 540 and 404 at
  // 460.
  const double inner = W - 56;
  // Names such as "label" are not unique on the desk, so the second argument narrows the search to
  // one parent.
  auto nat = [&](const char* name, QQuickItem* under = nullptr) { return natural_width(ui.item(name, under)); };
  auto tall = [&](const char* name) { return ui.item(name)->height(); };
  const auto& w = ui.window();

  // The status group ends at the right margin. Its 14 px are the 7 px dot and the 7 px before the
  // label: a 60 px label at a width of 540 puts the group at 512 - 74 = 438.
  const double group_x = 28 + inner - (14 + nat("DeskStatusLabel"));
  // The top row starts at 22 and is 24 high, with 34 px below it, so the date starts at 80. From
  // here down each position builds on the one before.
  const double date_y = 22 + 24 + 34;
  const double greeting_y = date_y + tall("DeskDateLine") + 6;
  // The row is never lower than the 26 px icon, and a wrapped greeting makes it taller.
  const double row_h = std::max(26.0, ui.item("DeskGreeting")->implicitHeight());
  const double summary_y = greeting_y + row_h + 8;
  // A status hint takes 64 px between the summary and the list; with none set, the list moves up
  // by that much.
  const double list_y = summary_y + tall("DeskTodaySummary") + (w.desk().status_hint().isEmpty() ? 0 : 64) + 26;
  // The footer is placed from the bottom edge, 14 px of margin and 22 of height, so the list
  // between header and footer takes up any change in the window's height.
  const double footer_y = H - 14 - 22;
  const double list_h = footer_y - (w.desk().station_mode() ? 26 : 0) - list_y;
  // The links are laid out from the right: Quit ends at the margin and Sign out ends 18 px before
  // it, so both shift with the width of their texts.
  const double quit_x = 28 + inner - nat("QuitLink");

  // Small items are centred in their rows, hence the halves: the 7 px dot in the 24 px row sits at
  // 22 + (24 - 7) / 2 = 30.5. The greeting starts at 66, after the 28 px margin, the 26 px icon
  // and a 12 px gap.
  std::vector<Look> looks = {
      {"DeskBackground", {0, 0, W, H}, argb("#111214")},
      {"DeskBusinessName", {28, 22, nat("DeskBusinessName"), 24}, argb("#d4d6db"), 13, 600},
      {"DeskStatusDot", {group_x, 30.5, 7, 7}},
      {"DeskStatusLabel", {group_x + 14, 22, nat("DeskStatusLabel"), 24}, argb("#a7abb3"), 13, 400},
      {"DeskDateLine", {28, date_y, inner, any}, argb("#6f747d"), 12.5, 400},
      {"DeskGreetingRow", {28, greeting_y, inner, row_h}},
      {"DeskDayIcon", {28, greeting_y + (row_h - 26) / 2, 26, 26}},
      {"DeskGreeting", {66, greeting_y, inner - 38, row_h}, argb("#f3f4f6"), 27, 600},
      {"DeskTodaySummary", {28, summary_y, inner, any}, argb("#9ca1aa"), 15, 400},
      {"DeskScrollArea", {28, list_y, inner, list_h}},
      {"DeskFooterRow", {28, footer_y, inner, 22}},
      {"QuitLink", {quit_x, footer_y, nat("QuitLink"), 22}, argb("#565b63"), 12, 400, "Quit Talvenne"},
      {"SignOutLink",
       {quit_x - 18 - nat("SignOutLink"), footer_y, nat("SignOutLink"), 22},
       argb("#565b63"),
       12,
       400,
       "Sign out"},
  };
  // The pill and the banner get rows only while they exist, so one table serves both states;
  // whether they should exist is for the caller to check.
  if (QQuickItem* pill = ui.item("NewCallButton")) {
    // The 13 px icon, a 6 px gap, the label and 15 px of padding at either end. The label
    // therefore starts 15 + 13 + 6 = 34 px into the pill.
    const double pill_w = 13 + 6 + nat("label", pill) + 30;
    const double pill_x = group_x - 16 - pill_w;
    looks.push_back({"NewCallButton", {pill_x, 22, pill_w, 26}, argb("#1f10b981")});
    looks.push_back({"icon", {pill_x + 15, 28.5, 13, 13}, argb("#34d399"), 0, 400, nullptr, "fill"});
    looks.push_back({"label", {pill_x + 34, 22, any, 26}, argb("#34d399"), 12.5, 600, "New call"});
  }
  // The banner shares the footer's line, starting from the left margin while the links keep to the
  // right.
  if (ui.item("ReconnectingBanner")) {
    looks.push_back({"ReconnectingBanner",
                     {28, footer_y, nat("ReconnectingBanner"), 22},
                     argb("#fbbf24"),
                     12,
                     400,
                     "Reconnecting to Velmora\u2026"});
  }
  return looks;
}

TEST(DeskFrame, LaysOutHeaderAndFooterAtPreferredAndMinimumSize) {
  UiHarness ui;
  // The defaults must come first, since the fixture stays loaded once it is in.
  for (const bool busy : {false, true}) {
    if (busy) ui.load_fixture(busy_desk);
    for (const QSize size : {QSize(540, 820), QSize(460, 640)}) {
      ui.resize(size);
      ASSERT_EQ(ui.quick_window().size(), size) << "the desk asks for no more than the window's floor";
      const std::string context = (busy ? "busy " : "default ") + std::to_string(size.width());
      expect_looks(ui, frame_looks(ui), nullptr, context);
      // By default the desk has the banner and no pill, and the fixture turns both round, so the
      // two passes cover either optional item present and absent.
      EXPECT_EQ(ui.item("NewCallButton") != nullptr, busy) << context;
      EXPECT_EQ(ui.item("ReconnectingBanner") != nullptr, !busy) << context;
    }
  }
  // The texts show their properties unchanged, markup included.
  ui.set("business_name", "<b>Harbour</b> & Co");
  ui.set("greeting", "Good afternoon, <i>Mira</i>");
  EXPECT_EQ(text_of(ui.item("DeskBusinessName")), "<b>Harbour</b> & Co");
  EXPECT_EQ(text_of(ui.item("DeskGreeting")), "Good afternoon, <i>Mira</i>");
  EXPECT_EQ(text_of(ui.item("DeskStatusLabel")), "Available");
  EXPECT_EQ(text_of(ui.item("DeskDateLine")), "Wednesday, 16 December");
  EXPECT_TRUE(ui.warnings().isEmpty()) << ui.warnings().front().toString().toStdString();
}

TEST(DeskFrame, StatusDotFollowsConnectionThenStatusCode) {
  struct Case {
    bool connected;
    const char* status;
    const char* colour;
  };
  // Being disconnected wins over any status. When connected, the codes are matched exactly:
  // lower-case "busy", an empty code or one not singled out gets amber, the same as AWAY.
  const Case cases[] = {
      {false, "AVAILABLE", "#6b7280"}, {false, "BUSY", "#6b7280"},   {true, "OFFLINE", "#6b7280"},
      {true, "AVAILABLE", "#34d399"},  {true, "BUSY", "#60a5fa"},    {true, "RINGING", "#60a5fa"},
      {true, "AWAY", "#fbbf24"},       {true, "WRAP_UP", "#fbbf24"}, {true, "busy", "#fbbf24"},
      {true, "available", "#fbbf24"},  {true, "", "#fbbf24"},
  };
  UiHarness ui;
  EXPECT_EQ(UiHarness::color_of(ui.item("DeskStatusDot")), argb("#6b7280")) << "the window's defaults";
  for (const auto& c : cases) {
    ui.set("connected", c.connected);
    ui.set("agent_status", QString::fromUtf8(c.status));
    EXPECT_EQ(UiHarness::color_of(ui.item("DeskStatusDot")), argb(c.colour)) << c.connected << " " << c.status;
  }
}

TEST(DeskFrame, DayIconFollowsThePeriod) {
  struct Case {
    const char* period;
    bool moon;
    const char* colour;
  };
  // Only the exact word "evening" gives the moon. Other values keep the sun, and an unknown or
  // capitalised one falls back to the colour of the morning.
  const Case cases[] = {{"morning", false, "#fbbf24"}, {"afternoon", false, "#fb923c"}, {"evening", true, "#a5b4fc"},
                        {"", false, "#fbbf24"},        {"night", false, "#fbbf24"},     {"Evening", false, "#fbbf24"}};
  UiHarness ui;
  const QString sun = ui.item("DeskDayIcon")->property("path").toString();
  EXPECT_TRUE(sun.startsWith("M6.76 4.84")) << "the window's default is morning";
  for (const auto& c : cases) {
    ui.set("day_period", QString::fromUtf8(c.period));
    QQuickItem* icon = ui.item("DeskDayIcon");
    const QString path = icon->property("path").toString();
    EXPECT_EQ(path.startsWith("M12 3c-4.97"), c.moon) << c.period;
    // The length is checked beside the opening characters, so a path that starts right but is cut
    // short or altered in length fails too.
    EXPECT_EQ(path.length(), c.moon ? 167 : 341) << c.period;
    EXPECT_EQ(UiHarness::color_of(icon, "fill"), argb(c.colour)) << c.period;
  }
}

TEST(DeskFrame, PointerLooksChangeOnlyTheElementUnderIt) {
  UiHarness ui;
  ui.load_fixture(busy_desk);
  struct Case {
    const char* target;   // what the pointer is over
    const char* changed;  // the item whose colour changes
    const char* property;
    const char* rest;
    const char* hover;
  };
  const Case cases[] = {
      {"SignOutLink", "SignOutLink", "color", "#565b63", "#d4d6db"},
      {"QuitLink", "QuitLink", "color", "#565b63", "#d4d6db"},
      {"NewCallButton", "NewCallButton", "color", "#1f10b981", "#3310b981"},
  };
  const QPointF away = ui.rect("DeskGreeting").center();
  for (const auto& c : cases) {
    ui.hover(ui.rect(c.target).center());
    // All three elements are looked at for each target, so a hover look that spreads to a
    // neighbour fails, as does one that stays away.
    for (const auto& other : cases) {
      // Compared as strings, because comparing the const char* values would compare addresses.
      const bool over = std::string(other.changed) == c.changed;
      EXPECT_EQ(UiHarness::color_of(ui.item(other.changed), other.property), argb(over ? other.hover : other.rest))
          << "pointer over " << c.target << ", looking at " << other.changed;
    }
    // The pill's icon and label keep their green.
    QQuickItem* pill = ui.item("NewCallButton");
    EXPECT_EQ(UiHarness::color_of(ui.item("label", pill)), argb("#34d399"));
    EXPECT_EQ(UiHarness::color_of(ui.item("icon", pill), "fill"), argb("#34d399"));
    ui.hover(away);
    EXPECT_EQ(UiHarness::color_of(ui.item(c.changed), c.property), argb(c.rest)) << c.target << " left";
  }
  EXPECT_TRUE(ui.callbacks().empty()) << "hovering raises nothing";
}

TEST(DeskFrame, EachClickRaisesItsCallbackOnceAndGapsRaiseNothing) {
  UiHarness ui;
  ui.load_fixture(busy_desk);
  // The fixture is connected and would have no banner to click; the New call pill stays although
  // the connection is gone.
  ui.set("connected", false);
  // Places are measured before the first click and used for all cases, so a click must not move or
  // remove anything on the desk.
  const QRectF sign_out = ui.rect("SignOutLink");
  const QRectF quit = ui.rect("QuitLink");
  const QRectF pill = ui.rect("NewCallButton");
  const QRectF group = ui.rect("DeskStatusGroup");
  struct Case {
    const char* what;
    QPointF at;
    std::vector<RaisedCallback> raised;
  };
  // The gap cases aim at the middle, 9 px from either link and 8 px from the pill, so a click area
  // reaching that far past its item would show up. The left-edge case aims 1 px inside the link.
  const Case cases[] = {
      {"Sign out", sign_out.center(), {{"sign_out", ""}}},
      {"Quit Talvenne", quit.center(), {{"quit", ""}}},
      {"New call", pill.center(), {{"new_call", ""}}},
      {"the link's left edge", {sign_out.left() + 1, sign_out.center().y()}, {{"sign_out", ""}}},
      {"the 18 px gap", {(sign_out.right() + quit.left()) / 2, quit.center().y()}, {}},
      {"under the links", {quit.center().x(), quit.bottom() + 4}, {}},
      {"the 16 px gap", {(pill.right() + group.left()) / 2, pill.center().y()}, {}},
      {"the status label", ui.rect("DeskStatusLabel").center(), {}},
      {"the business name", ui.rect("DeskBusinessName").center(), {}},
      {"the banner", ui.rect("ReconnectingBanner").center(), {}},
      {"the greeting", ui.rect("DeskGreeting").center(), {}},
  };
  for (const auto& c : cases) {
    // Cleared before the click, so the comparison sees this case's callbacks alone and a doubled
    // one fails.
    ui.clear_callbacks();
    ui.click(c.at);
    EXPECT_EQ(ui.callbacks(), c.raised) << c.what;
  }
  // No guard against repeats: two clicks, two callbacks.
  ui.clear_callbacks();
  ui.click(quit.center());
  ui.click(quit.center());
  EXPECT_EQ(ui.callbacks(), (std::vector<RaisedCallback>{{"quit", ""}, {"quit", ""}}));
}

TEST(DeskFrame, ConnectingRemovesOnlyTheBannerAndGreysTheDot) {
  UiHarness ui;
  ui.load_fixture(busy_desk);
  ui.set("connected", false);
  // Taken while the banner is up. The same places must hold once it is gone, so the banner may not
  // take part in placing the links or the list.
  const QRectF sign_out = ui.rect("SignOutLink");
  const QRectF quit = ui.rect("QuitLink");
  const QRectF list = ui.rect("DeskScrollArea");
  EXPECT_EQ(UiHarness::color_of(ui.item("DeskStatusDot")), argb("#6b7280"));
  ui.set("connected", true);
  EXPECT_EQ(ui.item("ReconnectingBanner"), nullptr);
  EXPECT_EQ(UiHarness::color_of(ui.item("DeskStatusDot")), argb("#34d399"));
  EXPECT_EQ(ui.rect("SignOutLink"), sign_out);
  EXPECT_EQ(ui.rect("QuitLink"), quit);
  EXPECT_EQ(ui.rect("DeskScrollArea"), list);

  // Without New call the 16 px gap still stands before the status group.
  const QRectF group = ui.rect("DeskStatusGroup");
  ui.set("can_dial", false);
  EXPECT_EQ(ui.item("NewCallButton"), nullptr);
  EXPECT_EQ(ui.rect("DeskStatusGroup"), group);
  ui.set("can_dial", true);
  ASSERT_NE(ui.item("NewCallButton"), nullptr);
  // The pill is a new item after can_dial comes back, so it is looked up again; it must end 16 px
  // before the group, which has not moved.
  EXPECT_NEAR(ui.rect("NewCallButton").right(), group.left() - 16, 0.01);
}

TEST(DeskFrame, GreetingWrapsAndTheIconStaysCentredOnIt) {
  UiHarness ui;
  ui.load_fixture(busy_desk);
  const QRectF date = ui.rect("DeskDateLine");
  // With the short greeting the row has its one-line height, the measure for the growth checked
  // below.
  const double one_line = ui.rect("DeskGreetingRow").height();
  const double list_top = ui.rect("DeskScrollArea").top();
  ui.set("greeting", "Good afternoon, Maximiliana Ravensworth-Okonkwo of the Northern Lights practice");
  const QRectF row = ui.rect("DeskGreetingRow");
  // Two lines would reach about twice the height and three about three times, so 2.5 tells them
  // apart without depending on exact line spacing.
  EXPECT_GE(row.height(), 2.5 * one_line) << "three lines at 540";
  EXPECT_EQ(ui.rect("DeskDateLine"), date) << "the date above does not move";
  EXPECT_NEAR(ui.rect("DeskDayIcon").center().y(), row.center().y(), 0.01);
  // What the row gains, the list's top moves down: 70 px more of greeting start the list 70 px
  // lower.
  EXPECT_NEAR(ui.rect("DeskScrollArea").top(), list_top + row.height() - one_line, 0.01);
  // The bottom stays at 784, above the 14 px margin and the 22 px footer, so the list shrinks and
  // the footer is not pushed out.
  EXPECT_NEAR(ui.rect("DeskScrollArea").bottom(), 820 - 36, 0.01) << "the list gives up the height";
}

TEST(DeskFrame, TextsAreExposedAsTextsAndLinksAreNotButtons) {
  UiHarness ui;
  ui.load_fixture(busy_desk);
  ui.set("connected", false);
  // This switch holds for the whole process, so it goes on before the items are asked for their
  // roles and is turned off again at the end. The checks between are EXPECTs, which do not leave
  // the test early; an ASSERT that failed would leave it on for later tests.
  QAccessible::setActive(true);
  const std::pair<const char*, const char*> texts[] = {
      {"DeskBusinessName", "Harbour Dental"},
      {"DeskStatusLabel", "Available"},
      {"DeskDateLine", "Wednesday, 16 December"},
      {"DeskGreeting", "Good afternoon, Mira"},
      {"DeskTodaySummary", "You took 12 calls today, 1 h 48 min in all. 3 callers are waiting."},
      {"DeskRecentHeading", "Recent"},
      {"SignOutLink", "Sign out"},
      {"QuitLink", "Quit Talvenne"},
      {"ReconnectingBanner", "Reconnecting to Velmora\u2026"}};
  for (const auto& [name, label] : texts) {
    const Exposed e = exposed(ui.item(name));
    EXPECT_EQ(e.role, int(QAccessible::StaticText)) << name;
    EXPECT_EQ(e.name, QString::fromUtf8(label)) << name;
  }
  // The pill itself has no name, so its label is what carries "New call" to assistive tools.
  const Exposed pill_label = exposed(ui.item("label", ui.item("NewCallButton")));
  EXPECT_EQ(pill_label.role, int(QAccessible::StaticText));
  EXPECT_EQ(pill_label.name, "New call");
  // These items must stay nameless and must not take the button role; that includes the New call
  // pill, although it can be clicked.
  for (const char* silent : {"DeskStatusDot", "DeskDayIcon", "NewCallButton", "DeskDivider"}) {
    const Exposed e = exposed(ui.item(silent));
    EXPECT_TRUE(e.name.isEmpty()) << silent;
    EXPECT_NE(e.role, int(QAccessible::Button)) << silent;
  }
  QAccessible::setActive(false);
}

}  // namespace
