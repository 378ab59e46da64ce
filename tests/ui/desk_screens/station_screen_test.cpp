// The station screen: its centred column and card at several sizes, the texts it shows, the
// link looks and the callbacks their clicks raise.
#include <gtest/gtest.h>
#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>

#include "desk_probes.h"

namespace {

using talvenne::test::RaisedCallback;
using talvenne::test::UiHarness;
using namespace talvenne::test::desk;

// station_looks compares this whole with the text of StationNotice, so new wording on the screen
// has to be entered here too.
const char* const notice = "Nobody is on shift. This computer rings for no one until someone starts a shift.";

// The two names go in before the screen value, so the first call turns to a screen whose texts are
// already set. A later call leaves `screen` as it was and changes just the names.
void show_station(UiHarness& ui, const char* business = "Harbour Dental", const char* name = "Front desk 2") {
  ui.set("business_name", QString::fromUtf8(business));
  ui.set("station_name", QString::fromUtf8(name));
  ui.set("screen", "station");
}

// Works out where everything should be from the window size and the heights the texts have right
// now. Those heights depend on the font and on wrapping, so the list must be built again after a
// resize or a new text. Where a box holds `any`, no number is worked out here.
std::vector<Look> station_looks(UiHarness& ui) {
  QQuickItem* screen = ui.item("StationScreen");
  const double W = screen->width();
  const double H = screen->height();
  auto tall = [&](const char* name) { return ui.item(name)->height(); };
  const double block = tall("StationBusinessLine") + 6 + tall("StationName") + 8 + tall("StationNotice") + 30 + 120 +
                       26 + tall("StationLinks");
  // Half of the height left between the 40 px margins goes above the column. With H = 820 and a
  // block of 300 that is 40 + (820 - 80 - 300) / 2 = 260. A column too tall for the window starts
  // at 40 instead of moving up out of view.
  const double top = 40 + std::max(0.0, (H - 80 - block) / 2);
  const double card_y = top + tall("StationBusinessLine") + 6 + tall("StationName") + 8 + tall("StationNotice") + 30;
  const double card_block = tall("StationCardTitle") + 8 + tall("StationSentence");
  // The card's texts are centred in the 80 px left by a 20 px inset at its top and bottom. A title
  // and sentence that take 50 together start 20 + 15 = 35 below the card's edge.
  const double card_text_y = card_y + 20 + std::max(0.0, (80 - card_block) / 2);
  const double links_y = card_y + 120 + 26;
  const double sign_out = natural_width(ui.item("SignOutLink"));
  const double quit = natural_width(ui.item("QuitLink"));
  // The two links are centred as one pair with 24 px between them. For W = 540 and widths of 50
  // and 80 the pair starts at 40 + (460 - 50 - 24 - 80) / 2 = 193.
  const double links_x = 40 + (W - 80 - sign_out - 24 - quit) / 2;
  return {
      {"StationBackground", {0, 0, W, H}, argb("#111214")},
      {"StationBusinessLine", {40, top, W - 80, any}, argb("#8a8f98"), 13, 400},
      {"StationName", {40, top + tall("StationBusinessLine") + 6, W - 80, any}, argb("#f3f4f6"), 26, 600},
      {"StationNotice", {40, any, W - 80, any}, argb("#9ca1aa"), 14, 400, notice},
      {"StationCard", {40, card_y, W - 80, 120}, argb("#08ffffff")},
      {"StationCardTitle",
       {60, card_text_y, W - 120, any},
       argb("#e8e9ec"),
       16,
       600,
       "Start your shift from your dashboard"},
      {"StationSentence", {60, card_text_y + tall("StationCardTitle") + 8, W - 120, any}, argb("#9ca1aa"), 13, 400},
      {"SignOutLink", {links_x, links_y, sign_out, tall("StationLinks")}, argb("#565b63"), 12, 400, "Sign out"},
      {"QuitLink",
       {links_x + sign_out + 24, links_y, quit, tall("StationLinks")},
       argb("#565b63"),
       12,
       400,
       "Quit Talvenne"},
  };
}

TEST(StationScreen, CentresItsColumnAndCardAtEachSize) {
  UiHarness ui;
  show_station(ui);
  for (const QSize size : {QSize(540, 820), QSize(460, 640), QSize(800, 640), QSize(1200, 1000)}) {
    ui.resize(size);
    ASSERT_EQ(ui.quick_window().size(), size);
    expect_looks(ui, station_looks(ui), nullptr, std::to_string(size.width()));
    // These boxes span the full column or card width, so their position alone would not show
    // whether the words inside are centred.
    for (const char* centred :
         {"StationBusinessLine", "StationName", "StationNotice", "StationCardTitle", "StationSentence"}) {
      EXPECT_EQ(ui.item(centred)->property("horizontalAlignment").toInt(), int(Qt::AlignHCenter)) << centred;
    }
    const auto faults = cut_off_or_overlapping(ui.item("StationScreen"), QRectF(QPointF(0, 0), size));
    for (const auto& fault : faults) ADD_FAILURE() << size.width() << ": " << fault;
  }
  // 800 wide: column at 40 and 720 wide, card texts at 60 and 680 wide, centred between the 40 px
  // margins (the window's floor is 640 high).
  ui.resize({800, 640});
  expect_near_box(ui.rect("StationCardTitle"), {60, any, 680, any}, "800 card title");
  const double top = ui.rect("StationBusinessLine").top();
  const double bottom = ui.rect("StationLinks").bottom();
  // The window is 640 high, so 600 is where the bottom margin begins. Equal gaps above and below
  // check the centring without the formula in station_looks.
  EXPECT_NEAR(top - 40, 600 - bottom, 0.01);
  QQuickItem* card = ui.item("StationCard");
  EXPECT_EQ(card->property("radius").toDouble(), 14);
  EXPECT_EQ(card->property("border").value<QObject*>()->property("color").value<QColor>(), argb("#12ffffff"));
  // A narrow window wraps the notice and sentence onto more lines; the card keeps 120.
  ui.resize({1200, 1000});
  const double wide_notice = ui.item("StationNotice")->height();
  ui.resize({460, 1000});
  EXPECT_GT(ui.item("StationNotice")->height(), wide_notice);
  EXPECT_DOUBLE_EQ(ui.item("StationCard")->height(), 120);
}

// The texts are to come through raw: tags are shown as typed, spaces at the ends of a name stay,
// and an empty name leaves "on ." in the sentence.
TEST(StationScreen, ShowsItsPropertiesUnchangedInTheTitleAndSentence) {
  struct Case {
    const char* business;
    const char* name;
    const char* sentence;
  };
  const Case cases[] = {
      {"Harbour Dental", "Front desk 2",
       "Sign in, open Shared computers and choose Start my shift on Front desk 2. This screen switches by itself."},
      {"", "", "Sign in, open Shared computers and choose Start my shift on . This screen switches by itself."},
      {"<b>Harbour</b>", " <i>Desk</i> ",
       "Sign in, open Shared computers and choose Start my shift on  <i>Desk</i> . This screen switches by itself."},
  };
  UiHarness ui;
  for (const auto& c : cases) {
    show_station(ui, c.business, c.name);
    EXPECT_EQ(text_of(ui.item("StationBusinessLine")), QString::fromUtf8(c.business));
    EXPECT_EQ(text_of(ui.item("StationName")), QString::fromUtf8(c.name));
    EXPECT_EQ(text_of(ui.item("StationSentence")), QString::fromUtf8(c.sentence));
    expect_looks(ui, station_looks(ui), nullptr, c.name);
  }
  // Accessibility is a switch for the whole process, so it is turned on for these questions and
  // off again after them, or later tests would run with it on.
  QAccessible::setActive(true);
  for (const char* name : {"StationBusinessLine", "StationName", "StationNotice", "StationCardTitle", "StationSentence",
                           "SignOutLink", "QuitLink"}) {
    const Exposed e = exposed(ui.item(name));
    EXPECT_EQ(e.role, int(QAccessible::StaticText)) << name;
    EXPECT_EQ(e.name, text_of(ui.item(name))) << name;
  }
  QAccessible::setActive(false);
  // A long name stays on one line in the title, widening the window's floor, and wraps in the
  // sentence.
  ui.set("station_name", "The shared computer at the front desk of the north wing, second floor");
  QQuickItem* title = ui.item("StationName");
  EXPECT_EQ(title->property("lineCount").toInt(), 1);
  // 80 is the 40 px margin on both sides of the title.
  EXPECT_GE(ui.quick_window().width(), title->implicitWidth() + 80);
  EXPECT_GE(ui.item("StationSentence")->property("lineCount").toInt(), 2);
  const QSize size = ui.quick_window().size();
  EXPECT_TRUE(cut_off_or_overlapping(ui.item("StationScreen"), QRectF(QPointF(0, 0), size)).empty());
}

TEST(StationScreen, LinksLightUpOneAtATimeAndRaiseTheirCallbacksOnce) {
  UiHarness ui;
  show_station(ui);
  const QRectF sign_out = ui.rect("SignOutLink");
  const QRectF quit = ui.rect("QuitLink");
  ui.hover(quit.center());
  EXPECT_EQ(UiHarness::color_of(ui.item("QuitLink")), argb("#d4d6db"));
  EXPECT_EQ(UiHarness::color_of(ui.item("SignOutLink")), argb("#565b63"));
  ui.hover(sign_out.center());
  EXPECT_EQ(UiHarness::color_of(ui.item("QuitLink")), argb("#565b63"));
  EXPECT_EQ(UiHarness::color_of(ui.item("SignOutLink")), argb("#d4d6db"));
  ui.hover(ui.rect("StationCard").center());
  EXPECT_EQ(UiHarness::color_of(ui.item("SignOutLink")), argb("#565b63"));
  // An empty list means the click must raise nothing. The third point is the middle of the 24 px
  // gap, 12 px from either link, and the next two lie 6 px outside the pair, so a click area much
  // larger than its words is caught.
  const std::pair<QPointF, std::vector<RaisedCallback>> clicks[] = {
      {sign_out.center(), {{"sign_out", ""}}},
      {quit.center(), {{"quit", ""}}},
      {{(sign_out.right() + quit.left()) / 2, quit.center().y()}, {}},
      {{sign_out.left() - 6, sign_out.center().y()}, {}},
      {{quit.right() + 6, quit.center().y()}, {}},
      {ui.rect("StationCard").center(), {}},
      {ui.rect("StationName").center(), {}},
  };
  for (const auto& [at, raised] : clicks) {
    ui.clear_callbacks();
    ui.click(at);
    EXPECT_EQ(ui.callbacks(), raised) << at.x() << "," << at.y();
  }
  EXPECT_NE(ui.item("StationScreen"), nullptr) << "the screen stays until another is posted";
  // The message is built on failure alone, so front() is not reached with an empty list.
  EXPECT_TRUE(ui.warnings().isEmpty()) << ui.warnings().front().toString().toStdString();
}

}  // namespace
