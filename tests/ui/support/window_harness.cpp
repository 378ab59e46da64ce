/*
 * Drives a real main window from a test: it sets properties, sends mouse and key input, finds
 * items by objectName and takes pictures. Input and property changes end in settle(), which
 * returns once pending events are handled and the layout is done, so a test can read positions
 * straight away. Signals the window raises are noted as callbacks, and property changes go to a
 * recorder. Animations stand still until advance() moves a clock shared by all harnesses in the
 * process.
 */
#include "window_harness.h"

#include <QtQuickTest/quicktest.h>
#include <gtest/gtest.h>
#include <QAnimationDriver>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <functional>

#include "property_recorder.h"
#include "test_support.h"
#include "window_properties.h"

namespace talvenne::test {
namespace {

// Qt's animation timer asks this driver for the time; it only moves when a test says so. The
// timer restarts the driver whenever animations begin after a pause and expects its time to count
// from that start.
class FrozenDriver : public QAnimationDriver {
 public:
  // With 500 ms stepped before a start, this is 0 at the start and 16 after one more step of 16.
  qint64 elapsed() const override { return now_ - started_at_; }
  void step(int ms) {
    // The time moves first, because advance() makes the running animations read elapsed().
    now_ += ms;
    advance();
  }

 protected:
  void start() override {
    started_at_ = now_;
    QAnimationDriver::start();
  }

 private:
  qint64 now_ = 0;
  qint64 started_at_ = 0;
};

// Made and installed on the first call, then kept for the rest of the process, so one harness
// after another uses the same driver and its time runs on.
FrozenDriver* frozen_driver() {
  static FrozenDriver* driver = [] {
    auto* d = new FrozenDriver;
    d->install();
    return d;
  }();
  return driver;
}

// Converts a fixture's JSON, nested lists and objects included. Whole numbers are read as int, so
// they must fit one; null becomes an invalid QVariant.
QVariant to_variant(const nlohmann::ordered_json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::string: return QString::fromStdString(value.get<std::string>());
    case nlohmann::json::value_t::boolean: return value.get<bool>();
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return value.get<int>();
    case nlohmann::json::value_t::number_float: return value.get<double>();
    case nlohmann::json::value_t::array: {
      QVariantList list;
      for (const auto& item : value) list.push_back(to_variant(item));
      return list;
    }
    case nlohmann::json::value_t::object: {
      QVariantMap map;
      // A QVariantMap sorts by key, so the file's order survives in lists but not inside nested
      // objects.
      for (const auto& [key, item] : value.items()) map.insert(QString::fromStdString(key), to_variant(item));
      return map;
    }
    default: return {};
  }
}

// Depth first, the starting item included and a parent before its children. Only the name is
// compared, so hidden items are found too.
void collect(QQuickItem* item, std::string_view name, std::vector<QQuickItem*>& found) {
  if (item->objectName().toStdString() == name) found.push_back(item);
  for (QQuickItem* child : item->childItems()) collect(child, name, found);
}

QPoint pixel(QPointF point) { return point.toPoint(); }

// Bounds on waits that end as soon as their condition holds; wide, for a loaded 2-core machine.
constexpr int resize_limit_ms = 20000;
constexpr int frame_limit_ms = 10000;

}  // namespace

void advance_animation_clock(int ms) { frozen_driver()->step(ms); }

UiHarness::UiHarness(QSize size, const std::function<void(ui::MainWindow&)>& before_markup) {
  // Installed before the window exists, so that no animation of its markup starts on real time.
  frozen_driver();
  auto made = ui::MainWindow::create(before_markup);
  if (!made) {
    ADD_FAILURE() << "the main window was not created: " << made.error().joined();
    // The lines below all need the window, and a constructor cannot return early with a failure,
    // so the test is ended by an exception.
    throw std::runtime_error("no main window");
  }
  window_ = std::move(made).value();
  QObject::connect(window_->engine(), &QQmlEngine::warnings,
                   [this](const QList<QQmlError>& list) { warnings_.append(list); });
  connect_callbacks();
  changes_ = std::make_unique<PropertyRecorder>(window_.get());
  changes_->watch_model(window_->desk().departments(), QStringLiteral("departments"));
  changes_->watch_model(window_->desk().recent_calls(), QStringLiteral("recent_calls"));
  changes_->watch_model(window_->dial_pad().search_results(), QStringLiteral("search_results"));
  QQuickWindow& quick = quick_window();
  quick.setPosition(0, 0);
  quick.resize(size);
  quick.show();
  if (!QTest::qWaitForWindowExposed(&quick, resize_limit_ms)) ADD_FAILURE() << "the window was never exposed";
  // Showing the window does not mean it has its final size; this waits until size, layout and a
  // drawn frame agree.
  resize(size);
}

// The order matters: added items go while the window they sit in still stands, and the recorder
// goes before the window whose signals it listens to. The window is destroyed here, while the
// warnings list its engine writes to still exists. Deletions left for later are then carried out,
// so none run into the next test.
UiHarness::~UiHarness() {
  for (auto& item : added_) delete item.data();
  changes_.reset();
  window_.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QQuickWindow& UiHarness::quick_window() { return *window_->window(); }

// Each lambda keeps its own copy of the name, as it outlives this call, and the window is the
// context object, so the connections end with it. A signal without an argument is recorded with an
// empty text, as in {"hang_up", ""}.
void UiHarness::connect_callbacks() {
  using ui::MainWindow;
  auto* w = window_.get();
  auto plain = [this, w](void (MainWindow::*signal)(), std::string name) {
    QObject::connect(w, signal, w, [this, name] { record(name); });
  };
  auto with_text = [this, w](void (MainWindow::*signal)(const QString&), std::string name) {
    QObject::connect(w, signal, w, [this, name](const QString& argument) { record(name, argument); });
  };
  plain(&MainWindow::accept_call, "accept_call");
  with_text(&MainWindow::decline_call, "decline_call");
  plain(&MainWindow::hang_up, "hang_up");
  plain(&MainWindow::toggle_mute, "toggle_mute");
  with_text(&MainWindow::send_dtmf, "send_dtmf");
  plain(&MainWindow::set_available, "set_available");
  with_text(&MainWindow::take_caller, "take_caller");
  with_text(&MainWindow::call_back, "call_back");
  plain(&MainWindow::new_call, "new_call");
  plain(&MainWindow::end_shift, "end_shift");
  plain(&MainWindow::sign_out, "sign_out");
  plain(&MainWindow::quit, "quit");
  with_text(&MainWindow::dial_pad_key, "dial_pad_key");
  plain(&MainWindow::close_dial_pad, "close_dial_pad");
  plain(&MainWindow::next_caller_line, "next_caller_line");
  with_text(&MainWindow::submit_pairing_code, "submit_pairing_code");
}

std::vector<std::string> UiHarness::property_changes() const {
  std::vector<std::string> names;
  for (const QString& name : changes_->seen) names.push_back(name.toStdString());
  return names;
}
void UiHarness::clear_property_changes() { changes_->seen.clear(); }

void UiHarness::record(std::string name, const QString& argument) {
  callbacks_.push_back({std::move(name), argument.toStdString()});
}

void UiHarness::set(std::string_view name, const QVariant& value) {
  EXPECT_TRUE(set_window_value(*window_, name, value)) << "the window refused " << name;
  settle();
}

QVariant UiHarness::value(std::string_view name) const { return window_value(*window_, name); }

// A missing file or a top level that is not an object ends the load, while a refused key is
// reported and the rest still set. Keys are applied in the file's order, and the window settles
// once, after the last.
void UiHarness::load_fixture(const std::filesystem::path& path) {
  std::ifstream file(source_dir() / path);
  ASSERT_TRUE(file) << "no fixture " << path;
  const auto fixture = nlohmann::ordered_json::parse(file);
  ASSERT_TRUE(fixture.is_object()) << path << " is not a JSON object";
  for (const auto& [key, value] : fixture.items()) {
    EXPECT_TRUE(set_window_value(*window_, key, to_variant(value))) << path << ": the window refused " << key;
  }
  settle();
}

// Ends at the size asked for, kept within the window's limits: 540 x 640 asked of a window with a
// floor of 540 x 700 ends at 540 x 700, and 0 x 0 gives the floor itself.
void UiHarness::resize(QSize size) {
  QQuickWindow& window = quick_window();
  // What the window must end at: the size asked for, raised to the floor. The floor can move as the
  // content lays out at the new width, so it is read afresh each round.
  const auto wanted = [&] { return size.expandedTo(window.minimumSize()).boundedTo(window.maximumSize()); };
  // The last size asked for, so that the same request is not sent again every round. It starts
  // invalid and so differs from any real size.
  QSize requested;
  QSize seen = window.size();
  const QDeadlineTimer deadline(resize_limit_ms);
  for (;;) {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (window.size() != seen) {
      seen = window.size();
      // Someone else (the window's own floor) resized it since: ask again if it is still wrong.
      if (seen != requested) requested = {};
    }
    const QSize want = wanted();
    if (window.size() != want) {
      if (requested != want) {
        window.resize(want);
        requested = want;
      }
    } else if (laid_out_at(want) && draw_frame() && wanted() == want && laid_out_at(want)) {
      // Drawing the frame can run layout steps that move the floor, so the size and layout were
      // checked both before the frame and after it.
      return;
    }
    if (deadline.hasExpired()) {
      ADD_FAILURE() << "the window never settled at " << want.width() << " x " << want.height() << ": it is "
                    << window.width() << " x " << window.height();
      return;
    }
    // Until the X server's answer or the next layout step comes in.
    QTest::qWait(2);
  }
}

// The content item takes the window's size a little later than the window does, and a scheduled
// polish means positions may still change, so all three must hold.
bool UiHarness::laid_out_at(QSize size) {
  QQuickWindow& window = quick_window();
  return window.size() == size && window.contentItem()->size() == QSizeF(size) &&
         !QQuickTest::qIsPolishScheduled(&window);
}

bool UiHarness::draw_frame() {
  QQuickWindow& window = quick_window();
  // The spy listens before the frame is asked for, so the swap cannot be missed. The update makes
  // a frame due even when nothing changed.
  QSignalSpy swapped(&window, &QQuickWindow::frameSwapped);
  window.update();
  return swapped.wait(frame_limit_ms);
}

// Gives the first match in tree order, or null without a failure, so a test can ask whether an
// item is there; rect() reports a missing item as a failure.
QQuickItem* UiHarness::item(std::string_view name, QQuickItem* under) {
  auto found = items(name, under);
  return found.empty() ? nullptr : found.front();
}

std::vector<QQuickItem*> UiHarness::items(std::string_view name, QQuickItem* under) {
  std::vector<QQuickItem*> found;
  collect(under != nullptr ? under : quick_window().contentItem(), name, found);
  return found;
}

QRectF UiHarness::rect(std::string_view name, QQuickItem* under) {
  QQuickItem* found = item(name, under);
  EXPECT_NE(found, nullptr) << "no item " << name;
  return found != nullptr ? rect_of(found) : QRectF{};
}

// In scene coordinates, the same ones that hover(), press() and click() take.
QRectF UiHarness::rect_of(const QQuickItem* item) {
  return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

QColor UiHarness::color_of(const QQuickItem* item, const char* property) {
  return item->property(property).value<QColor>();
}

void UiHarness::hover(QPointF point) {
  pointer_ = point;
  QTest::mouseMove(&quick_window(), pixel(point));
  settle();
}

void UiHarness::press(QPointF point) {
  pointer_ = point;
  QTest::mousePress(&quick_window(), Qt::LeftButton, Qt::NoModifier, pixel(point));
  settle();
}

void UiHarness::release(QPointF point) {
  pointer_ = point;
  QTest::mouseRelease(&quick_window(), Qt::LeftButton, Qt::NoModifier, pixel(point));
  settle();
}

// The window settles between press and release, so handlers of the press have run by then. The
// release goes to the same point even if the press moved the item.
void UiHarness::click(QPointF point) {
  press(point);
  release(point);
}

void UiHarness::key(int qt_key, Qt::KeyboardModifiers modifiers) {
  QTest::keyClick(&quick_window(), static_cast<Qt::Key>(qt_key), modifiers);
  settle();
}

void UiHarness::type(const QString& text) {
  // The key code is unknown on purpose of the event: only the character tells the receiver what
  // was typed.
  for (QChar c : text) QTest::sendKeyEvent(QTest::Click, &quick_window(), Qt::Key_unknown, c, Qt::NoModifier);
  settle();
}

// Moves in steps of at most 16 ms, so animations pass through values in between: 300 is 18 steps
// of 16 and one of 12. With 0 it only settles.
void UiHarness::advance(int ms) {
  while (ms > 0) {
    const int step = std::min(ms, 16);
    advance_animation_clock(step);
    ms -= step;
  }
  settle();
}

void UiHarness::settle() {
  QQuickWindow& window = quick_window();
  QCoreApplication::processEvents();
  // Processing events by hand, outside a running event loop, leaves deferred deletions waiting, so
  // they are sent here; the next pass handles what they set off.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
  // A change that raised the floor has the window ask the X server for more room; the answer
  // comes back as events, later on a busy machine. Wait for it, then for the layout.
  const auto at_floor = [&] {
    // Being larger than the floor is fine here; only resize() insists on an exact size.
    const QSize size = window.size();
    return size.expandedTo(window.minimumSize()) == size && window.contentItem()->size() == QSizeF(size);
  };
  if (!at_floor() && !QTest::qWaitFor(at_floor, resize_limit_ms))
    ADD_FAILURE() << "the window never grew to its floor of " << window.minimumWidth() << " x "
                  << window.minimumHeight();
  // Layouts finish their work when the scene is polished, so positions read before that could be
  // out of date.
  if (QQuickTest::qIsPolishScheduled(&window)) {
    EXPECT_TRUE(QQuickTest::qWaitForPolish(&window, frame_limit_ms)) << "the scene was never polished";
  }
}

QImage UiHarness::grab() {
  settle();
  // A fresh frame is drawn and swapped, then the picture is read back from the X server: what the
  // screen shows, multisampled layers included (the toolkit's own grab renders without them).
  QQuickWindow& window = quick_window();
  if (!draw_frame()) ADD_FAILURE() << "the window drew no frame";
  QImage shot = window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
  shot.setDevicePixelRatio(window.devicePixelRatio());
  // The picture counts device pixels: at a ratio of 2, a 540 x 640 window must give 1080 x 1280.
  EXPECT_EQ(shot.size(), (QSizeF(window.size()) * window.devicePixelRatio()).toSize()) << "a partial grab";
  return shot;
}

std::filesystem::path UiHarness::save_png(const QImage& image, const std::string& name) {
  // Pictures drawn through a GPU interface (a run with QSG_RHI_BACKEND set) go beside the others.
  const bool raster = quick_window().rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
  const auto folder = output_dir() / (raster ? "ui" : "ui-gpu");
  std::filesystem::create_directories(folder);
  const auto path = folder / (name + ".png");
  EXPECT_TRUE(image.save(QString::fromStdString(path.string()))) << "could not write " << path;
  return path;
}

QQuickItem* UiHarness::add_item(const QString& markup) {
  QQmlEngine* engine = window_->engine();
  auto* context = new QQmlContext(engine->rootContext(), quick_window().contentItem());
  context->setContextProperty(QStringLiteral("main_window"), window_.get());
  QQmlComponent component(engine);
  component.setData(("import QtQuick\nimport Talvenne.Ui\n" + markup).toUtf8(),
                    QUrl(QStringLiteral("harness_item.qml")));
  QObject* made = component.create(context);
  auto* item = qobject_cast<QQuickItem*>(made);
  if (item == nullptr) {
    ADD_FAILURE() << "the markup made no item: " << component.errorString().toStdString();
    // The markup may have made an object that is not an item; nobody else owns it.
    delete made;
    return nullptr;
  }
  item->setParentItem(quick_window().contentItem());
  // The visual parent set above does not own the item, so it is noted here for the destructor to
  // delete.
  added_.emplace_back(item);
  settle();
  return item;
}

}  // namespace talvenne::test
