// Probes shared by the desk screens' tests: an item's font, text and box by objectName, pixels of
// a grab, and a check that nothing on a screen is cut off or overlaps.
#pragma once

#include <gtest/gtest.h>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QQuickItem>
#include <QRectF>
#include <QString>

#include <cmath>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "window_harness.h"

// gtest prints colours by name.
inline void PrintTo(const QColor& colour, std::ostream* out) { *out << colour.name(QColor::HexArgb).toStdString(); }

namespace talvenne::test::desk {

inline QFont font_of(const QQuickItem* item) { return item->property("font").value<QFont>(); }
// Font sizes are set in points at 96 dpi, so fractional pixel sizes hold.
inline double px_of(const QQuickItem* item) { return font_of(item).pointSizeF() * 96 / 72; }
inline QString text_of(const QQuickItem* item) { return item->property("text").toString(); }
inline double natural_width(const QQuickItem* item) { return item->implicitWidth(); }

inline QColor argb(const char* hex) { return QColor(QString::fromLatin1(hex)); }

// One element as a table row: its box in window coordinates (NaN: not checked), its look and its
// text (null: not checked).
struct Look {
  const char* name;
  QRectF box;
  std::optional<QColor> colour = std::nullopt;
  double px = 0;  // 0: not a text
  int weight = 400;
  const char* text = nullptr;
  const char* colour_property = "color";
};

inline void expect_near_box(const QRectF& actual, const QRectF& expected, const std::string& what) {
  const double got[] = {actual.x(), actual.y(), actual.width(), actual.height()};
  const double want[] = {expected.x(), expected.y(), expected.width(), expected.height()};
  const char* names[] = {"x", "y", "width", "height"};
  for (int i = 0; i < 4; ++i) {
    if (std::isnan(want[i])) continue;
    EXPECT_NEAR(got[i], want[i], 0.01) << what << " " << names[i];
  }
}

// Checks every row against the item of that name (the first one under `under`).
inline void expect_looks(UiHarness& ui, const std::vector<Look>& looks, QQuickItem* under = nullptr,
                         const std::string& context = {}) {
  for (const Look& look : looks) {
    const std::string what = context + " " + look.name;
    QQuickItem* item = ui.item(look.name, under);
    ASSERT_NE(item, nullptr) << what;
    expect_near_box(UiHarness::rect_of(item), look.box, what);
    if (look.colour) {
      EXPECT_EQ(UiHarness::color_of(item, look.colour_property), *look.colour) << what;
    }
    if (look.px > 0) {
      EXPECT_DOUBLE_EQ(px_of(item), look.px) << what;
      EXPECT_EQ(font_of(item).weight(), look.weight) << what;
      EXPECT_EQ(font_of(item).family(), "Inter") << what;
      EXPECT_EQ(item->property("textFormat").toInt(), 0) << what << " is plain text";
    }
    if (look.text) {
      EXPECT_EQ(text_of(item), QString::fromUtf8(look.text)) << what;
    }
  }
}

inline const double any = std::nan("");

// The accessible role and name the toolkit exposes for an item.
struct Exposed {
  int role = -1;
  QString name;
};
Exposed exposed(QQuickItem* item);

// The pixel under a point of a grab, in logical pixels.
inline QColor pixel(const QImage& shot, QPointF at) {
  const qreal dpr = shot.devicePixelRatio();
  return shot.pixelColor(int(at.x() * dpr), int(at.y() * dpr));
}

// `top` at its alpha over an opaque `bottom`.
inline QColor over(QColor top, QColor bottom) {
  const double a = top.alphaF();
  return QColor::fromRgbF(top.redF() * a + bottom.redF() * (1 - a), top.greenF() * a + bottom.greenF() * (1 - a),
                          top.blueF() * a + bottom.blueF() * (1 - a));
}

inline ::testing::AssertionResult close_colour(QColor actual, QColor expected, int tolerance = 2) {
  if (std::abs(actual.red() - expected.red()) <= tolerance &&
      std::abs(actual.green() - expected.green()) <= tolerance &&
      std::abs(actual.blue() - expected.blue()) <= tolerance) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << actual.name().toStdString() << " is not " << expected.name().toStdString();
}

// Every visible text, icon and button under `root` that shows something: its box stays inside
// `bounds` (the window, or the scroll content for what scrolls) and overlaps no other such box
// that is not its own ancestor or descendant.
std::vector<std::string> cut_off_or_overlapping(QQuickItem* root, const QRectF& window_box);

// Whether the whole of a shortened text shows in a tooltip once the pointer rests on it (waits
// for it).
bool tooltip_shows(UiHarness& ui, const QString& text);

}  // namespace talvenne::test::desk
