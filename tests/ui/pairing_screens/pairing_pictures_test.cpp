// Pictures of the pairing and dial pad screens as an agent sees them, checked at probe pixels
// and kept in the test output; and every control inside the window at its least size.
#include <gtest/gtest.h>
#include <QClipboard>
#include <QGuiApplication>
#include <QQuickItem>

#include "pairing_probes.h"
#include "window_harness.h"

namespace {

using talvenne::test::UiHarness;
using talvenne::test::call::expect_controls_inside_window;
using talvenne::test::pairing::near;
using talvenne::test::pairing::pixel;
using talvenne::test::pairing::result;

// Puts each screen into a state, grabs the window as an image and looks at chosen pixels, which
// catches faults in drawing that property checks pass over. A test sets its values and pointer
// position first, then calls picture, which lets animations end, grabs and saves; the probes
// afterwards take their positions from the live items, so nothing may move in between. Flat fills
// are compared with a small tolerance, while texts and icons are just asked to leave a mark on
// their ground, which keeps the tests free of font details. The last test shrinks the window and
// checks positions instead of pixels.
QImage picture(UiHarness& ui, const std::string& name) {
  ui.advance(300);  // past the call key's colour animation
  QImage shot = ui.grab();
  ui.save_png(shot, name);
  return shot;
}

// The plain sum of the channels, from 0 to 765, with alpha ignored. The screen's ground #111214
// gives 17 + 18 + 20 = 55.
int brightness(QColor c) { return c.red() + c.green() + c.blue(); }

// Whether any pixel of `box` differs from `ground` by more than a little: something is drawn.
bool inked(const QImage& shot, QRectF box, QColor ground) {
  // Samples pixel centres and stops at the first clear difference. A box without width or height
  // runs no round and counts as blank, so a collapsed item fails the tests that expect ink.
  for (int y = int(box.top()); y < int(box.bottom()); ++y) {
    for (int x = int(box.left()); x < int(box.right()); ++x) {
      if (std::abs(brightness(pixel(shot, {x + 0.5, y + 0.5})) - brightness(ground)) > 60) return true;
    }
  }
  return false;
}

const QColor screen_ground("#111214");

void show_pairing(UiHarness& ui) {
  // The host is set before the screen appears, so the screen starts out with it.
  ui.set("engine_host", "engine.velmora.example");
  ui.set("screen", "pairing");
}

// The pill's fill beside its label, and the background just outside it.
QColor pill(UiHarness& ui, const QImage& shot) {
  // The pill is 46 high with round ends. A point 24 px in at half height is well inside the fill
  // and still left of the centred label.
  const QRectF box = ui.rect("PairingConnectButton");
  return pixel(shot, {box.left() + 24, box.center().y()});
}

TEST(PairingPictures, Empty) {
  UiHarness ui;
  show_pairing(ui);
  const QImage shot = picture(ui, "pairing-empty");
  EXPECT_TRUE(near(pixel(shot, {10, 10}), screen_ground, 1));
  EXPECT_TRUE(near(pill(ui, shot), QColor("#0ea371"), 3));
  const QRectF logo = ui.rect("PairingLogo");
  // The logo's colour changes across its face, so the probes 14 px inside two corners compare
  // channels with each other and do not ask for an exact colour.
  const QColor top_left = pixel(shot, {logo.left() + 14, logo.top() + 14});
  const QColor bottom_right = pixel(shot, {logo.right() - 14, logo.bottom() - 14});
  EXPECT_GT(top_left.green(), top_left.red() + 60) << "teal at the logo's top left";
  EXPECT_GT(bottom_right.blue(), bottom_right.green() + 40) << "indigo at its bottom right";
  // The placeholder lies on the field, so its ink is measured against the field's fill and not the
  // screen's.
  EXPECT_TRUE(inked(shot, ui.rect("PairingCodePlaceholder"), QColor("#12141d"))) << "000000";
  EXPECT_TRUE(inked(shot, ui.rect("PairingTitleText"), screen_ground));
  const QRectF field = ui.rect("PairingCodeField");
  // Four pixels in is past the frame and still clear of the centred text.
  EXPECT_TRUE(near(pixel(shot, {field.left() + 4, field.center().y()}), QColor("#12141d"), 3)) << "the field's ground";
}

TEST(PairingPictures, Typing) {
  UiHarness ui;
  show_pairing(ui);
  // The field starts without focus, and typing before this click would go nowhere.
  ui.click(ui.rect("PairingCodeField").center());
  ui.type("482913");
  ui.hover(ui.rect("PairingConnectButton").center());
  const QImage shot = picture(ui, "pairing-typing");
  EXPECT_TRUE(near(pill(ui, shot), QColor("#10b981"), 3)) << "under the pointer";
  const QRectF field = ui.rect("PairingCodeField");
  // Half a pixel in is the outermost column of the field, where the frame is drawn.
  const QColor frame = pixel(shot, {field.left() + 0.5, field.center().y()});
  EXPECT_GT(frame.blue(), frame.green() + 40) << "the focus frame";
  // The box leaves out the frame and the right 50 px, where the clear button sits, so ink found
  // here can come from the digits alone.
  EXPECT_TRUE(inked(shot, field.adjusted(20, 10, -50, -10), QColor("#12141d"))) << "the digits";
  ASSERT_NE(ui.item("LineEditClearButton"), nullptr);
  EXPECT_TRUE(inked(shot, ui.rect("LineEditClearButton"), QColor("#12141d")));
}

TEST(PairingPictures, Busy) {
  UiHarness ui;
  show_pairing(ui);
  ui.click(ui.rect("PairingCodeField").center());
  ui.type("482913");
  // Busy comes after the typing, because a disabled field takes no keys.
  ui.set("pairing_busy", true);
  const QImage shot = picture(ui, "pairing-busy");
  // #10b981 at 0x55 over #111214.
  const double a = 0x55 / 255.0;
  // The fill is seen through to the ground, so the expected colour is mixed by hand. With a = 85 /
  // 255, one third, green is 185 / 3 + 18 * 2 / 3 = 73.7, and adding 0.5 before the cut to int
  // rounds it to 74.
  const QColor blended(int(0x10 * a + 0x11 * (1 - a) + 0.5), int(0xb9 * a + 0x12 * (1 - a) + 0.5),
                       int(0x81 * a + 0x14 * (1 - a) + 0.5));
  EXPECT_TRUE(near(pill(ui, shot), blended, 3));
  EXPECT_TRUE(inked(shot, ui.rect("PairingConnectLabel"), blended)) << "Connecting…";
}

TEST(PairingPictures, Error) {
  UiHarness ui;
  show_pairing(ui);
  ui.click(ui.rect("PairingCodeField").center());
  ui.type("4829");
  ui.set("pairing_error", "The code has 6 digits.");
  const QImage shot = picture(ui, "pairing-error");
  const QRectF error = ui.rect("PairingErrorRow");
  bool red = false;
  for (int x = int(error.left()); x < int(error.right()) && !red; ++x) {
    const QColor c = pixel(shot, {x + 0.5, error.center().y()});
    // Glyph edges blend into the ground, so the test asks for a clear lead of red over green. The
    // full text colour #f87171 has a lead of 135.
    red = c.red() > c.green() + 60;
  }
  EXPECT_TRUE(red) << "the error line in red";
}

TEST(PairingPictures, LinkForAnotherEngine) {
  UiHarness ui;
  show_pairing(ui);
  ui.set("pairing_error",
         "This code belongs to another engine. Open https://engine.other-business.example/pair?code=482913 "
         "on this computer to pair with it.");
  const QImage shot = picture(ui, "pairing-link");
  const QRectF error = ui.rect("PairingErrorRow");
  EXPECT_GE(ui.item("PairingErrorText")->property("lineCount").toInt(), 2);
  EXPECT_TRUE(inked(shot, error, screen_ground));
  // The column ends 40 px before the window's edge, at 500 of 540. The limit of 501 allows for a
  // fraction of a pixel.
  EXPECT_LT(error.right(), ui.quick_window().width() - 39) << "wrapped inside the column";
  expect_controls_inside_window(ui, ui.item("PairingScreen"), "the link");
}

void show_dial_pad(UiHarness& ui) {
  // Unlike the shared helper of this name, this one also fills in the caller line, so that the
  // pictures show the bar complete.
  ui.set("caller_line_label", "From Sales line  \u203a");
  ui.set("screen", "dialpad");
}

QColor key_face(UiHarness& ui, const QImage& shot, const char* key) {
  const QRectF box = ui.rect(key);
  // Eight pixels in at half height is inside the 72 px disc and left of the sign in its middle.
  return pixel(shot, {box.left() + 8, box.center().y()});
}

TEST(DialPadPictures, Empty) {
  UiHarness ui;
  show_dial_pad(ui);
  // A key under the pointer is drawn brighter, so the pointer is parked in the corner before the
  // picture.
  ui.hover({1, 1});
  const QImage shot = picture(ui, "dialpad-empty");
  EXPECT_TRUE(near(pixel(shot, {10, 300}), screen_ground, 1));
  // #ffffff at 0x0c over the ground: a faint disc.
  EXPECT_GT(brightness(key_face(ui, shot, "DialKey_5")), brightness(screen_ground) + 20);
  // White at 12 / 255 adds about 33 to the ground's 55. The band from 75 to 105 holds that and
  // shuts out both a missing disc and a much stronger one.
  EXPECT_LT(brightness(key_face(ui, shot, "DialKey_5")), brightness(screen_ground) + 50);
  const QRectF call = ui.rect("circle", ui.item("DialCallButton"));
  EXPECT_TRUE(near(pixel(shot, {call.left() + 8, call.center().y()}), QColor("#10b981"), 3));
  EXPECT_TRUE(inked(shot, ui.rect("DialNumberLine"), screen_ground)) << "Number or name";
  EXPECT_TRUE(inked(shot, ui.rect("key_letters", ui.item("DialKey_7")), key_face(ui, shot, "DialKey_7")));
  EXPECT_TRUE(inked(shot, ui.rect("key_label", ui.item("DialKey_back")), key_face(ui, shot, "DialKey_back")))
      << "the erase sign is drawn";
}

TEST(DialPadPictures, NumberTyped) {
  UiHarness ui;
  show_dial_pad(ui);
  ui.set("dial_text", "442079460");
  ui.set("dial_display", "+44 20 7946 0");
  // The pointer must be on the key before the grab, since the picture is what the last check
  // reads.
  ui.hover(ui.rect("DialKey_0").center());
  const QImage shot = picture(ui, "dialpad-number");
  const QRectF line = ui.rect("DialNumberLine");
  int white = 0;
  for (int x = int(line.left()); x < int(line.right()); ++x) {
    // The number's colour #f3f4f6 sums to 733 and the placeholder's #565b63 to 276, so a
    // placeholder left standing cannot pass for the number.
    if (brightness(pixel(shot, {x + 0.5, line.center().y()})) > 600) ++white;
  }
  EXPECT_GT(white, 10) << "the number in bright type";
  // Both keys come from the same picture, so the difference is the pointer's doing and not that of
  // the moment of the grab.
  EXPECT_GT(brightness(key_face(ui, shot, "DialKey_0")), brightness(key_face(ui, shot, "DialKey_8")) + 10)
      << "the key under the pointer";
}

TEST(DialPadPictures, NameTypedWithResults) {
  UiHarness ui;
  show_dial_pad(ui);
  ui.set("dial_text", "ann");
  ui.set("dial_display", "ann");
  ui.set("search_results", QVariantList{result("call-7f3a", "Ann Lee", "Yesterday \u00b7 Sales"),
                                        result("call-19c2", "Annabel Ortiz", "Mon \u00b7 Support"),
                                        result("call-88e0", "Joanna Ng", "12 Mar \u00b7 Sales")});
  const auto rows = ui.items("SearchResultRow");
  ASSERT_EQ(rows.size(), 3u);
  ui.hover(UiHarness::rect_of(rows[1]).center());
  const QImage shot = picture(ui, "dialpad-results");
  const QRectF hovered = UiHarness::rect_of(rows[1]);
  const QRectF plain = UiHarness::rect_of(rows[0]);
  // Six pixels in is before the icon, which starts at 10, so bare row is compared with bare row.
  EXPECT_GT(brightness(pixel(shot, {hovered.left() + 6, hovered.center().y()})),
            brightness(pixel(shot, {plain.left() + 6, plain.center().y()})) + 5)
      << "the row under the pointer";
  for (QQuickItem* row : rows) {
    // The lit row is measured against the screen's ground too. Its tint adds about 36, below the
    // 60 that counts as ink, so the highlight alone does not pass as text.
    EXPECT_TRUE(inked(shot, UiHarness::rect_of(ui.item("result_title", row)), screen_ground));
    EXPECT_TRUE(inked(shot, UiHarness::rect_of(ui.item("result_subtitle", row)), screen_ground));
    EXPECT_TRUE(inked(shot, UiHarness::rect_of(ui.item("result_icon", row)), screen_ground));
  }
}

TEST(DialPadPictures, Notice) {
  UiHarness ui;
  show_dial_pad(ui);
  ui.set("dial_text", "4420");
  ui.set("dial_display", "+44 20");
  ui.set("dial_notice", "Type the whole number");
  ui.hover({1, 1});
  const QImage shot = picture(ui, "dialpad-notice");
  const QRectF notice = ui.rect("DialNoticeText");
  bool red = false;
  // The whole box is searched until the first red pixel, so the check does not depend on where in
  // its 20 px the text sits.
  for (int y = int(notice.top()); y < int(notice.bottom()) && !red; ++y) {
    for (int x = int(notice.left()); x < int(notice.right()) && !red; ++x) {
      const QColor c = pixel(shot, {x + 0.5, y + 0.5});
      red = c.red() > c.green() + 60;
    }
  }
  EXPECT_TRUE(red) << "the notice in red";
}

// Shrunk as far as the window lets it, each screen keeps every control in view.
TEST(PairingScreens, EveryControlIsInsideTheWindowAtItsLeastSize) {
  struct Case {
    const char* name;
    const char* screen;
    const char* error;
    const char* notice;
    // A count above zero also puts a name into the number line, so that the results have something
    // they answer to.
    int results;
  };
  const Case cases[] = {
      {"pairing", "pairing", "", "", 0},
      {"pairing with a long error", "pairing",
       "The engine did not answer: could not connect to engine.velmora.example port 443 after 30000 ms: "
       "Connection timed out. Check the network of this computer and try again.",
       "", 0},
      {"dial pad", "dialpad", "", "", 0},
      {"dial pad with a notice and results", "dialpad", "", "Pick a name from the list", 4},
  };
  UiHarness ui;
  ui.set("engine_host", "engine.velmora.example");
  ui.set("caller_line_label", "From +44 20 7946 0000  \u203a");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one window, so each sets every value it depends on, the empty ones too; a
    // text left from the case before would change the least size.
    ui.set("pairing_error", c.error);
    ui.set("dial_notice", c.notice);
    QVariantList results;
    for (int i = 0; i < c.results; ++i) {
      results.push_back(result(("call-" + std::to_string(i)).c_str(), "Annabel Ortiz-Fernández", "Mon \u00b7 Support"));
    }
    ui.set("search_results", results);
    ui.set("dial_text", c.results ? "ann" : "");
    ui.set("dial_display", c.results ? "ann" : "");
    ui.set("screen", c.screen);
    // The request is far below what the window accepts, so it ends up at its minimum, which is
    // read on the next line.
    ui.resize({100, 100});
    const QSize least = ui.quick_window().size();
    EXPECT_EQ(least, ui.quick_window().minimumSize()) << "the picture is not at the least size";
    EXPECT_GE(least.width(), 460);
    EXPECT_GE(least.height(), 640);
    QQuickItem* screen = ui.item(std::string(c.screen) == "pairing" ? "PairingScreen" : "DialPadScreen");
    ASSERT_NE(screen, nullptr);
    expect_controls_inside_window(ui, screen, c.name);
    ui.advance(300);
    std::string file = std::string("least-size-") + c.name;
    // The case's name becomes part of a file name, for example least-size-dial-pad.
    std::replace(file.begin(), file.end(), ' ', '-');
    ui.save_png(ui.grab(), file);
    // Gives the next case its normal size back, so that its own shrinking is a real change.
    ui.resize({540, 820});
  }
  // The message is evaluated when the check fails, and then the list has an entry, so front() is
  // not called on an empty one.
  EXPECT_TRUE(ui.warnings().isEmpty()) << ui.warnings().front().toString().toStdString();
}

}  // namespace
