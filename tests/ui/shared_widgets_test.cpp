// The icon and caption widgets, and the window's default face, drawn under a real X server.
#include <gtest/gtest.h>
#include <QAccessible>
#include <QFontInfo>
#include <QQuickItem>
#include <QTest>

#include "window_harness.h"

namespace {

using talvenne::test::UiHarness;

// Takes window coordinates and scales them by the image's device pixel ratio, truncating to a
// whole pixel: y 112.5 reads row 112 at ratio 1 and row 225 at ratio 2.
QColor pixel(const QImage& shot, double x, double y) {
  const qreal dpr = shot.devicePixelRatio();
  return shot.pixelColor(int(x * dpr), int(y * dpr));
}

TEST(IconImage, FillsItsPathScaledIntoItsBoxWithoutClipping) {
  UiHarness ui;
  ui.set("screen", "");
  // Two squares drawn the same way round: the non-zero rule fills the inner one too. The third
  // square lies right of the 24 x 24 box and still shows.
  ASSERT_NE(ui.add_item("IconImage { x: 100; y: 100; width: 48; height: 48; fill: \"#ff2040\"; "
                        "path: \"M0 0h24v24H0zM6 6h12v12H6zM24 0h12v12H24z\" }"),
            nullptr);
  ASSERT_NE(ui.add_item("IconImage { x: 300; y: 100; width: 26; height: 26; fill: \"#fbbf24\"; path: Icons.sun }"),
            nullptr);
  const QImage shot = ui.grab();
  ui.save_png(shot, "icon-image");
  // The 24-unit path fills a 48-pixel box, so one unit is two pixels. Pixel 103 is at 1.5 units,
  // inside the outer square only, while 124 is at 12 units, in the middle of the inner one.
  EXPECT_EQ(pixel(shot, 103, 103), QColor("#ff2040"));
  EXPECT_EQ(pixel(shot, 124, 124), QColor("#ff2040"));
  EXPECT_EQ(pixel(shot, 100 + 30 * 2, 100 + 6 * 2), QColor("#ff2040")) << "not clipped to its box";
  // The point is at (30, 18) in path units. The third square ends at 12 units down, so the fill
  // must not reach here; the check above at (30, 6) is inside it.
  EXPECT_NE(pixel(shot, 100 + 30 * 2, 100 + 18 * 2), QColor("#ff2040"));
  // The sun's centre (12, 11.5 of 24) is filled at 26 x 26.
  EXPECT_EQ(pixel(shot, 300 + 13, 100 + 12.5), QColor("#fbbf24"));
}

TEST(IconImage, EdgesAreSmoothedAsTheScreenShowsThem) {
  UiHarness ui;
  ui.set("screen", "");
  // White on black, a slanted edge falling one pixel per two columns: drawn anti-aliased,
  // the pixel each column's edge crosses is partly covered.
  ASSERT_NE(ui.add_item("Rectangle { x: 90; y: 90; width: 92; height: 92; color: \"#000000\" }"), nullptr);
  // Added after the black rectangle and so drawn over it, with ten pixels of black left on every
  // side.
  ASSERT_NE(ui.add_item("IconImage { x: 100; y: 100; width: 72; height: 72; fill: \"#ffffff\"; "
                        "path: \"M0 24L24 12V24z\" }"),
            nullptr);
  const QImage shot = ui.grab();
  ui.save_png(shot, "icon-image-edge");
  int smoothed = 0;
  // Covers columns 2 to 69, which is 68 columns, and leaves out both ends of the slope, where the
  // triangle's corners are.
  for (int column = 2; column < 70; ++column) {
    // The path is scaled by 3, so its edge falls from 72 to 36 pixels below the icon's top. At the
    // middle of column 10 it is at 172 - 5.25 = 166.75, and rows 164 to 168 are searched.
    const double edge = 100 + 72 - (column + 0.5) / 2;
    bool partial = false;
    for (int row = int(edge) - 2; row <= int(edge) + 2; ++row) {
      // White on black gives equal channels, so green alone tells the coverage. Levels of 30 or
      // less and 225 or more count as plain black and plain white.
      const int level = pixel(shot, 100 + column, row).green();
      partial = partial || (level > 30 && level < 225);
    }
    if (partial) ++smoothed;
  }
  EXPECT_GT(smoothed, 68 / 2) << "only " << smoothed << " of 68 columns have a partly covered pixel";
  // At column 60 the edge is at 141.75, so row 165 lies well inside the fill. At column 10 it is
  // at 166.75, so row 120 in the next check lies well above it.
  EXPECT_EQ(pixel(shot, 160, 165), QColor("#ffffff"));
  EXPECT_EQ(pixel(shot, 110, 120), QColor("#000000"));
}

TEST(CaptionLabel, HasItsDefaultsAndShowsPlainText) {
  UiHarness ui;
  QQuickItem* caption = ui.add_item("CaptionLabel { text: \"<b>INCOMING CALL</b>\" }");
  ASSERT_NE(caption, nullptr);
  EXPECT_EQ(UiHarness::color_of(caption), QColor("#565d78"));
  const QFont font = caption->property("font").value<QFont>();
  // Converts points to pixels at 96 dots per inch: 10.5 pixels are 7.875 points.
  EXPECT_DOUBLE_EQ(font.pointSizeF() * 96 / 72, 10.5);
  EXPECT_EQ(font.weight(), 600);
  EXPECT_NEAR(font.letterSpacing(), 1.4, 1.0 / 64);  // kept in 26.6 fixed point
  EXPECT_EQ(caption->property("textFormat").toInt(), 0) << "plain text";
  // QFontInfo reports the face that was really matched, while the QFont itself would only repeat
  // the family asked for.
  EXPECT_EQ(QFontInfo(font).family(), "Inter");

  QQuickItem* larger = ui.add_item("CaptionLabel { font_size: 12; color: \"#5eead4\"; text: \"CALLING\" }");
  EXPECT_DOUBLE_EQ(larger->property("font").value<QFont>().pointSizeF() * 96 / 72, 12);
  EXPECT_EQ(UiHarness::color_of(larger), QColor("#5eead4"));
}

TEST(LinkText, BrightensUnderThePointerAndClicksOnlyOnItsText) {
  UiHarness ui;
  ui.set("screen", "");
  // The extra properties make the click count and the attached Accessible values readable from C++
  // through property().
  QQuickItem* link = ui.add_item(
      "LinkText { x: 100; y: 100; height: 22; text: \"Sign out\"; property int clicks: 0; onClicked: clicks++\n"
      "  property int a11y_role: Accessible.role; property string a11y_name: Accessible.name }");
  ASSERT_NE(link, nullptr);
  const QRectF box = UiHarness::rect_of(link);
  // No width is given, so the box must take the width of its text; the touch area is then checked
  // against the same box.
  EXPECT_EQ(box, QRectF(100, 100, link->implicitWidth(), 22));
  EXPECT_GT(box.width(), 30);
  EXPECT_EQ(ui.rect("touch", link), box);
  EXPECT_DOUBLE_EQ(link->property("font").value<QFont>().pointSizeF() * 96 / 72, 12);
  EXPECT_EQ(link->property("textFormat").toInt(), 0) << "plain text";
  EXPECT_EQ(link->property("a11y_role").toInt(), int(QAccessible::StaticText));
  EXPECT_EQ(link->property("a11y_name").toString(), "Sign out");

  EXPECT_EQ(UiHarness::color_of(link), QColor("#565b63"));
  ui.hover(box.center());
  EXPECT_EQ(UiHarness::color_of(link), QColor("#d4d6db"));
  const QImage shot = ui.grab();
  ui.save_png(shot, "link-text-hovered");
  // Three pixels right of the text and halfway down its 22-pixel height, so only the horizontal
  // distance takes the pointer off the link.
  ui.hover(box.topRight() + QPointF(3, 11));
  EXPECT_EQ(UiHarness::color_of(link), QColor("#565b63"));

  ui.click(box.center());
  EXPECT_EQ(link->property("clicks").toInt(), 1);
  ui.click(box.topRight() + QPointF(3, 11));   // just beside the text
  ui.click(box.bottomLeft() + QPointF(2, 3));  // just under it
  // Still 1 after both outside clicks, so neither was counted.
  EXPECT_EQ(link->property("clicks").toInt(), 1);
  EXPECT_FALSE(link->hasActiveFocus());

  // An owner's colours and size hold; a text from outside stays text.
  QQuickItem* other = ui.add_item(
      "LinkText { y: 300; height: 32; font_size: 14; rest_color: \"#a7abb3\"; "
      "text: \"<b>From</b> Main\" }");
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(UiHarness::color_of(other), QColor("#a7abb3"));
  EXPECT_DOUBLE_EQ(other->property("font").value<QFont>().pointSizeF() * 96 / 72, 14);
  // The tags are still in the property as given; nothing was stripped or turned into formatting.
  EXPECT_EQ(other->property("text").toString(), "<b>From</b> Main");
  EXPECT_TRUE(ui.warnings().isEmpty()) << ui.warnings().front().toString().toStdString();
}

TEST(DefaultFace, TextsWithoutAFamilyUseInterInEachWeight) {
  UiHarness ui;
  // Each weight is checked as resolved by QFontInfo, so a weight replaced by a neighbouring one
  // would show as a different number.
  for (int weight : {400, 500, 600, 700}) {
    QQuickItem* text = ui.add_item(QString("Text { text: \"Hello\"; font.weight: %1 }").arg(weight));
    ASSERT_NE(text, nullptr);
    const QFontInfo info(text->property("font").value<QFont>());
    EXPECT_EQ(info.family(), "Inter") << weight;
    EXPECT_EQ(info.weight(), weight);
  }
}

TEST(AnimationClock, MovesOnlyWithTheHarnessClock) {
  UiHarness ui;
  // The ids inside the markup cannot be reached from C++, so the root item passes the clock and
  // the moving position on as its own properties.
  QQuickItem* item = ui.add_item(
      "Item { property real t: clock.ms; property real x_moved: mover.x\n"
      "  AnimationClock { id: clock }\n"
      "  Item { id: mover; NumberAnimation on x { from: 0; to: 100; duration: 1000 } } }");
  ASSERT_NE(item, nullptr);
  // Later checks use differences from these start values, so it does not matter how far the
  // animations had moved when the item was added.
  const double t0 = item->property("t").toDouble();
  const double x0 = item->property("x_moved").toDouble();
  QTest::qWait(100);  // real time passes; the animations do not
  EXPECT_DOUBLE_EQ(item->property("t").toDouble(), t0);
  EXPECT_DOUBLE_EQ(item->property("x_moved").toDouble(), x0);
  ui.advance(400);
  EXPECT_NEAR(item->property("t").toDouble() - t0, 400, 1);
  // The animation covers 100 pixels in 1000 ms at an even pace, so 400 ms move it by 40.
  EXPECT_NEAR(item->property("x_moved").toDouble() - x0, 40, 0.5);
}

}  // namespace
