// The window's background gradient and the backdrop's two glows under a real X server, at two
// window sizes; the pictures stay in the test output folder.
#include <gtest/gtest.h>
#include <QQuickItem>
#include <QQuickWindow>

#include <cmath>

#include "window_harness.h"

namespace {

using talvenne::test::UiHarness;

QColor mix(QColor a, QColor b, double t) {
  return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                          float(a.greenF() + (b.greenF() - a.greenF()) * t),
                          float(a.blueF() + (b.blueF() - a.blueF()) * t));
}

// The background at a point: a 165 degree gradient laid out the CSS way.
QColor background_at(QSizeF size, QPointF p) {
  const double angle = 165 * M_PI / 180;
  const QPointF dir(std::sin(angle), -std::cos(angle));
  const double length = std::abs(size.width() * dir.x()) + std::abs(size.height() * dir.y());
  const QPointF from_centre = p - QPointF(size.width() / 2, size.height() / 2);
  const double t = (from_centre.x() * dir.x() + from_centre.y() * dir.y()) / length + 0.5;
  if (t <= 0.6) return mix(QColor("#0b1124"), QColor("#05060d"), std::clamp(t / 0.6, 0.0, 1.0));
  return mix(QColor("#05060d"), QColor("#0d0819"), std::clamp((t - 0.6) / 0.4, 0.0, 1.0));
}

// A colour laid over the background at the given opacity.
QColor over(QColor base, QColor top, double opacity) { return mix(base, top, opacity); }

::testing::AssertionResult near(QColor actual, QColor expected, int tolerance = 3) {
  if (std::abs(actual.red() - expected.red()) <= tolerance &&
      std::abs(actual.green() - expected.green()) <= tolerance &&
      std::abs(actual.blue() - expected.blue()) <= tolerance) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << actual.name().toStdString() << " is not " << expected.name().toStdString();
}

void check_picture(UiHarness& ui, const std::string& name) {
  const QImage shot = ui.grab();
  ui.save_png(shot, name);
  const QSizeF size = ui.quick_window().size();
  const qreal dpr = shot.devicePixelRatio();
  ASSERT_EQ(shot.size(), (size * dpr).toSize());
  auto at = [&](QPointF p) { return shot.pixelColor(int(p.x() * dpr), int(p.y() * dpr)); };
  const double w = size.width();
  const double h = size.height();
  const double angle = 165 * M_PI / 180;
  const QPointF dir(std::sin(angle), -std::cos(angle));
  const double length = std::abs(w * dir.x()) + std::abs(h * dir.y());

  // The gradient's stops: the top-left corner, 60 % along the line, the bottom-right corner.
  const QPointF stops[] = {{1, 1}, QPointF(w / 2, h / 2) + dir * (0.1 * length), {w - 2, h - 2}};
  const char* colours[] = {"#0b1124", "#05060d", "#0d0819"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(near(at(stops[i]), background_at(size, stops[i]))) << name << " stop " << i;
    EXPECT_TRUE(near(at(stops[i]), QColor(colours[i]), 4)) << name << " stop " << i;
  }
  // The glows' centres: 260 in from the right and down from -160, and 260 up from the bottom.
  const QPointF first(w - 260 + 210, -160 + 210);
  const QPointF second(-180 + 210, h - 260 + 210);
  EXPECT_TRUE(near(at(first), over(background_at(size, first), QColor("#5eead4"), 0.16))) << name << " first glow";
  EXPECT_TRUE(near(at(second), over(background_at(size, second), QColor("#818cf8"), 0.14))) << name << " second glow";
  // Past 70 % of their radius the glows are gone.
  const QPointF beyond_first = first + QPointF(-150, 40);
  const QPointF beyond_second = second + QPointF(150, -20);
  EXPECT_TRUE(near(at(beyond_first), background_at(size, beyond_first), 2)) << name;
  EXPECT_TRUE(near(at(beyond_second), background_at(size, beyond_second), 2)) << name;
}

TEST(Backdrop, GradientAndGlowsFollowTheWindowSize) {
  UiHarness ui;
  ui.set("screen", "");
  ASSERT_NE(ui.item("ScreenBackdrop"), nullptr);
  check_picture(ui, "backdrop-540x820");
  EXPECT_EQ(ui.rect("first_glow"), QRectF(540 - 260, -160, 420, 420));
  EXPECT_EQ(ui.rect("second_glow"), QRectF(-180, 820 - 260, 420, 420));

  // Asked for 800 x 600, the window keeps its floor of 640 in height.
  ui.resize({800, 600});
  EXPECT_EQ(ui.quick_window().size(), QSize(800, 640));
  check_picture(ui, "backdrop-800x640");
  EXPECT_EQ(ui.rect("first_glow"), QRectF(800 - 260, -160, 420, 420));
  EXPECT_EQ(ui.rect("second_glow"), QRectF(-180, 640 - 260, 420, 420));
}

TEST(Backdrop, DeskHasNone) {
  UiHarness ui;
  EXPECT_EQ(ui.item("ScreenBackdrop"), nullptr);
  const QImage shot = ui.grab();
  ui.save_png(shot, "desk-no-backdrop-540x820");
  // Where the first glow would be, the desk's own flat background.
  const qreal dpr = shot.devicePixelRatio();
  const QPointF first(540 - 50, 50);
  EXPECT_TRUE(near(shot.pixelColor(int(first.x() * dpr), int(first.y() * dpr)), QColor("#111214"), 2));
}

}  // namespace
