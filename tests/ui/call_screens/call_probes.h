// Probes shared by the call screens' tests: one transcript of what leaves a screen (callbacks
// and the two properties the screens write), colours with a tolerance, pixels of a grab, and the
// check that every text and touch area lies inside the window.
#pragma once

#include <gtest/gtest.h>
#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "window_harness.h"

namespace talvenne::test::call {

// Everything that leaves the screens, in the order it happens.
class Transcript {
 public:
  explicit Transcript(ui::MainWindow& w) {
    using ui::MainWindow;
    auto plain = [&](void (MainWindow::*signal)(), const char* name) {
      QObject::connect(&w, signal, &w, [this, name] { lines_.push_back(name); });
    };
    auto with_text = [&](void (MainWindow::*signal)(const QString&), const char* name) {
      QObject::connect(&w, signal, &w, [this, name](const QString& argument) {
        lines_.push_back(std::string(name) + "(" + argument.toStdString() + ")");
      });
    };
    plain(&MainWindow::accept_call, "accept_call");
    with_text(&MainWindow::decline_call, "decline_call");
    plain(&MainWindow::hang_up, "hang_up");
    plain(&MainWindow::toggle_mute, "toggle_mute");
    with_text(&MainWindow::send_dtmf, "send_dtmf");
    auto& call = w.call();
    QObject::connect(&call, &talvenne::ui::CallGroup::declining_changed, &call,
                     [this, &call] { lines_.push_back(call.declining() ? "declining=true" : "declining=false"); });
    QObject::connect(&call, &talvenne::ui::CallGroup::keypad_shown_changed, &call, [this, &call] {
      lines_.push_back(call.keypad_shown() ? "keypad_shown=true" : "keypad_shown=false");
    });
  }
  // The lines since the last take.
  std::vector<std::string> take() { return std::exchange(lines_, {}); }

 private:
  std::vector<std::string> lines_;
};

// A caller with everything the screens can show.
inline void load_call(UiHarness& ui) {
  ui.set("call_title", "Ann Lee");
  ui.set("call_number", "+44 207 946 0321");
  ui.set("call_label", "Priority customer");
  ui.set("call_department", "Sales");
  ui.set("call_note", "Asked about the Leeds delivery twice");
  ui.set("call_timer", "4:07");
}

inline ::testing::AssertionResult near(QColor actual, QColor expected, int tolerance = 2) {
  const bool close = std::abs(actual.red() - expected.red()) <= tolerance &&
                     std::abs(actual.green() - expected.green()) <= tolerance &&
                     std::abs(actual.blue() - expected.blue()) <= tolerance &&
                     std::abs(actual.alpha() - expected.alpha()) <= tolerance;
  if (close) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << actual.name(QColor::HexArgb).toStdString() << " is not "
                                       << expected.name(QColor::HexArgb).toStdString();
}

// `base` with its alpha replaced by `alpha` (0 to 1).
inline QColor at_alpha(const char* base, double alpha) {
  QColor c(base);
  c.setAlpha(int(std::lround(alpha * 255)));
  return c;
}

inline QColor border_of(const QQuickItem* rectangle) {
  return rectangle->property("border").value<QObject*>()->property("color").value<QColor>();
}

inline QString text_of(UiHarness& ui, const char* name, QQuickItem* under = nullptr) {
  QQuickItem* found = ui.item(name, under);
  EXPECT_NE(found, nullptr) << "no item " << name;
  return found != nullptr ? found->property("text").toString() : QString();
}

inline QColor pixel(const QImage& shot, QPointF at) {
  const qreal dpr = shot.devicePixelRatio();
  return shot.pixelColor(int(at.x() * dpr), int(at.y() * dpr));
}

// Waits until the window holds `size` (its answer from the X server comes as events; a window
// that gives room back is not waited for by the harness), then for the layout.
inline ::testing::AssertionResult holds_size(UiHarness& ui, QSize size) {
  QQuickWindow& window = ui.quick_window();
  const auto at = [&] { return window.size() == size && window.contentItem()->size() == QSizeF(size); };
  if (!at() && !QTest::qWaitFor(at, 20000)) {
    return ::testing::AssertionFailure() << "the window is " << window.width() << " x " << window.height() << ", not "
                                         << size.width() << " x " << size.height();
  }
  ui.settle();
  return ::testing::AssertionSuccess();
}

// Every visible text and touch area under `screen` lies inside the window, texts with their
// drawn lines too (without `with_texts`, only the touch areas: where texts run past on purpose).
inline void expect_controls_inside_window(UiHarness& ui, QQuickItem* screen, const std::string& where,
                                          bool with_texts = true) {
  const QRectF window(0, 0, ui.quick_window().width(), ui.quick_window().height());
  int checked = 0;
  std::vector<QQuickItem*> todo{screen};
  while (!todo.empty()) {
    QQuickItem* item = todo.back();
    todo.pop_back();
    if (!item->isVisible() || item->opacity() == 0) continue;
    for (QQuickItem* child : item->childItems()) todo.push_back(child);
    const bool text = with_texts && item->inherits("QQuickText");
    if (!text && !item->inherits("QQuickMouseArea")) continue;
    const std::string type = item->metaObject()->className();
    QRectF box = UiHarness::rect_of(item);
    if (text) {
      const double painted = item->property("contentWidth").toDouble();
      box.adjust(-std::max(0.0, (painted - box.width()) / 2), 0, std::max(0.0, (painted - box.width()) / 2), 0);
    }
    ++checked;
    EXPECT_TRUE(window.adjusted(-0.5, -0.5, 0.5, 0.5).contains(box))
        << where << ": " << item->objectName().toStdString() << " " << type << " at (" << box.x() << ", " << box.y()
        << ", " << box.width() << " x " << box.height() << ") outside " << window.width() << " x " << window.height()
        << (text ? " \"" + item->property("text").toString().toStdString() + "\"" : "");
  }
  EXPECT_GT(checked, 3) << where;
}

}  // namespace talvenne::test::call
