// UI test harness: the real main window under the test X server.
//
// Register a UI test with the harness' own main (it makes the QApplication with the basic render
// loop and the frozen animation clock):
//   talvenne_add_gtest(my_ui_test NO_MAIN SOURCES my_ui_test.cpp LIBS talvenne_ui_harness SERVICES x11)
// Then in a test:
//   talvenne::test::UiHarness ui;                  // MainWindow::create(), shown at 540 x 820
//   ui.set("screen", "ringing");                   // any property by name, plain ("muted") or with its
//                                                  // group ("call.muted"); models take a list of maps
//   ui.value("desk.greeting");                     // and read back (window_properties.h)
//   ui.load_fixture("tests/ui/fixtures/ringing_desk.json");  // a JSON object of properties, in
//                                                  // file order (path from the source tree)
//   ui.resize({800, 640});                         // waits until the window holds that size (raised
//                                                  // to its floor: resize({0, 0}) is the least
//                                                  // size), is laid out for it and has drawn a frame
//   QQuickItem* screen = ui.item("CallScreen");     // by objectName; null when absent
//   QRectF box = ui.rect("circle", button);         // window coordinates; optionally under an item
//   ui.hover(box.center()); ui.click(box.center()); ui.press(p); ui.release(p);
//   ui.key(Qt::Key_Escape); ui.type("42");
//   ui.advance(160);                               // moves the frozen animation clock (ms)
//   QImage shot = ui.grab(); ui.save_png(shot, "backdrop-540x820");  // under output_dir()/ui/
//   ui.callbacks();                                // every callback raised, in order, with its argument
//   ui.property_changes();                         // plain names of the window's properties, in the order
//                                                  // their values changed (models: "departments:inserted"
//                                                  // and the like, see property_recorder.h)
//   ui.add_item("CallActionButton { size: 80 }");  // extra markup (Talvenne.Ui and QtQuick imported;
//                                                  // `main_window` in scope) inside the window
//   ui.warnings();                                 // QML warnings since the window was made
// Animations only move when advance() is called, so pictures repeat exactly.
#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QQmlError>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QVariant>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/main_window.h"

class QQuickItem;
class QQuickWindow;

namespace talvenne::test {

class PropertyRecorder;

struct RaisedCallback {
  std::string name;
  std::string argument;  // empty for a callback without one
  bool operator==(const RaisedCallback&) const = default;
};

class UiHarness {
 public:
  // `before_markup` as MainWindow::create takes it.
  explicit UiHarness(QSize size = {540, 820}, const std::function<void(ui::MainWindow&)>& before_markup = {});
  ~UiHarness();
  UiHarness(const UiHarness&) = delete;
  UiHarness& operator=(const UiHarness&) = delete;

  ui::MainWindow& window() { return *window_; }
  QQuickWindow& quick_window();

  // A property by name (set_window_value() in window_properties.h); fails the test on a refused
  // write.
  void set(std::string_view name, const QVariant& value);
  QVariant value(std::string_view name) const;
  // Every key of a JSON object, in file order; the path is relative to the source tree.
  void load_fixture(const std::filesystem::path& path);
  // Resizes the window to `size` raised to its floor, and returns once the window holds that size,
  // its content is laid out for it and a frame at it is drawn.
  void resize(QSize size);

  // Items by objectName: the first match (null when absent), or all in tree order.
  QQuickItem* item(std::string_view name, QQuickItem* under = nullptr);
  std::vector<QQuickItem*> items(std::string_view name, QQuickItem* under = nullptr);
  // An item's box in window coordinates (fails the test when absent).
  QRectF rect(std::string_view name, QQuickItem* under = nullptr);
  static QRectF rect_of(const QQuickItem* item);
  // A colour property of an item ("color", "fill", ...).
  static QColor color_of(const QQuickItem* item, const char* property = "color");

  void hover(QPointF point);
  void press(QPointF point);
  void release(QPointF point);
  void click(QPointF point);
  void key(int qt_key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
  void type(const QString& text);

  // Moves the animation clock on in frames of at most 16 ms, then settles.
  void advance(int ms);
  // Runs pending events and deferred deletes, waits until the window has grown to its floor, and
  // polishes the scene.
  void settle();

  // The window as the X server shows it, after a fresh frame (so with its multisampled layers).
  QImage grab();
  // Writes under output_dir()/ui/<name>.png (ui-gpu/ when drawn through a GPU interface) and
  // returns the path.
  std::filesystem::path save_png(const QImage& image, const std::string& name);

  const std::vector<RaisedCallback>& callbacks() const { return callbacks_; }
  void clear_callbacks() { callbacks_.clear(); }
  std::vector<std::string> property_changes() const;
  void clear_property_changes();

  QQuickItem* add_item(const QString& markup);
  const QList<QQmlError>& warnings() const { return warnings_; }

 private:
  void record(std::string name, const QString& argument = {});
  bool laid_out_at(QSize size);
  bool draw_frame();
  void connect_callbacks();

  std::unique_ptr<ui::MainWindow> window_;
  std::unique_ptr<PropertyRecorder> changes_;
  std::vector<RaisedCallback> callbacks_;
  QList<QQmlError> warnings_;
  std::vector<QPointer<QQuickItem>> added_;
  QPointF pointer_;
};

// The process-wide animation clock the harness freezes; advance() is the only thing that moves it.
void advance_animation_clock(int ms);

}  // namespace talvenne::test
