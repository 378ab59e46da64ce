// A test-only Qt plugin that the real program loads when a test asks for it
// (QT_PLUGIN_PATH and QT_QPA_GENERIC_PLUGINS=talvenneprobe). It answers, on the local socket named
// by TALVENNE_PROBE, what the window object and the tray hold, so a test can read them back and
// find where to click; it changes nothing. One JSON line per request line: "window", "tray", or
// "first" (the window object as start-up left it, read at the event loop's first turn, before any
// post of the session; with TALVENNE_PROBE_SHOT also a picture of the window then), or "frame"
// (when the first frame showing the pairing screen, or the screen TALVENNE_PROBE_SCREEN names, or
// any frame of a window without the window object, was swapped: CLOCK_MONOTONIC nanoseconds, 0
// before; what drew it; and the file names of the shared objects the process had loaded by then).
#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QGenericPlugin>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenu>
#include <QMetaProperty>
#include <QPointer>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSystemTrayIcon>
#include <QToolTip>

#include <link.h>

#include <atomic>
#include <ctime>
#include <mutex>

namespace {

QJsonArray rect_json(const QRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }

QObject* window_object(QQuickWindow** quick) {
  for (QWindow* window : QGuiApplication::topLevelWindows()) {
    auto* candidate = qobject_cast<QQuickWindow*>(window);
    if (candidate == nullptr) continue;
    if (auto* object = candidate->property("main_window").value<QObject*>()) {
      *quick = candidate;
      return object;
    }
  }
  return nullptr;
}

QQuickWindow* first_quick_window() {
  for (QWindow* window : QGuiApplication::topLevelWindows())
    if (auto* quick = qobject_cast<QQuickWindow*>(window)) return quick;
  return nullptr;
}

qint64 monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The texts, flags and counts of an object by their plain names, with those of the groups it holds
// in constant properties (the window object's `desk`, `call`, ...; not its list models).
void add_properties(const QObject* object, QJsonObject& properties) {
  const QMetaObject* meta = object->metaObject();
  for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
    const QMetaProperty property = meta->property(i);
    const QVariant value = property.read(object);
    const int type = value.metaType().id();
    if (type == QMetaType::QString || type == QMetaType::Bool || type == QMetaType::Int) {
      properties.insert(QString::fromLatin1(property.name()), QJsonValue::fromVariant(value));
    } else if (property.isConstant() && (value.metaType().flags() & QMetaType::PointerToQObject)) {
      const QObject* group = value.value<QObject*>();
      if (group != nullptr && qobject_cast<const QAbstractItemModel*>(group) == nullptr)
        add_properties(group, properties);
    }
  }
}

QJsonObject window_report() {
  QQuickWindow* quick = nullptr;
  QObject* object = window_object(&quick);
  if (object == nullptr) return {{"exists", false}};
  QJsonObject properties;
  add_properties(object, properties);
  return {{"exists", true},
          {"properties", properties},
          {"visible", quick->isVisible()},
          {"exposed", quick->isExposed()},
          {"minimized", (quick->windowStates() & Qt::WindowMinimized) != 0},
          {"geometry", rect_json(quick->geometry())},
          {"x11_id", quick->handle() ? QString::number(quick->winId()) : QString()}};
}

QJsonObject tray_report() {
  auto* icon = qApp->findChild<QSystemTrayIcon*>();
  if (icon == nullptr) return {{"exists", false}, {"available", QSystemTrayIcon::isSystemTrayAvailable()}};
  QJsonArray items;
  QMenu* menu = icon->contextMenu();
  if (menu != nullptr) {
    for (QAction* action : menu->actions()) {
      QJsonObject item{{"id", action->objectName()},
                       {"text", action->text()},
                       {"enabled", action->isEnabled()},
                       {"separator", action->isSeparator()},
                       {"shortcut", action->shortcut().toString()}};
      if (menu->isVisible()) {
        const QRect local = menu->actionGeometry(action);
        item.insert("geometry", rect_json(QRect(menu->mapToGlobal(local.topLeft()), local.size())));
      }
      items.append(item);
    }
  }
  return {{"exists", true},
          {"available", QSystemTrayIcon::isSystemTrayAvailable()},
          {"visible", icon->isVisible()},
          {"tooltip", icon->toolTip()},
          {"icon_null", icon->icon().isNull()},
          {"geometry", rect_json(icon->geometry())},
          {"menu", items},
          {"menu_visible", menu != nullptr && menu->isVisible()},
          {"tooltip_shown", QToolTip::isVisible()},
          {"tooltip_text", QToolTip::text()}};
}

class Probe final : public QObject {
 public:
  explicit Probe(const QString& path) {
    // Posted now, so it runs before anything the program posts once its event loop turns.
    QMetaObject::invokeMethod(
        this,
        [this] {
          first_ = window_report();
          const QString shot = qEnvironmentVariable("TALVENNE_PROBE_SHOT");
          QQuickWindow* quick = nullptr;
          QObject* object = window_object(&quick);
          if (!shot.isEmpty() && object) quick->grabWindow().save(shot);
          if (!quick) quick = first_quick_window();
          if (quick) watch_frames(quick, object);
        },
        Qt::QueuedConnection);
    QLocalServer::removeServer(path);
    server_.listen(path);
    connect(&server_, &QLocalServer::newConnection, this, [this] {
      while (QLocalSocket* client = server_.nextPendingConnection()) {
        connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        connect(client, &QLocalSocket::readyRead, client, [this, client] {
          while (client->canReadLine()) {
            const QByteArray request = client->readLine().trimmed();
            const QJsonObject answer = request == "tray"    ? tray_report()
                                       : request == "first" ? first_
                                       : request == "frame" ? frame_report()
                                                            : window_report();
            client->write(QJsonDocument(answer).toJson(QJsonDocument::Compact) + '\n');
          }
        });
      }
    });
  }

 private:
  // When the first frame was shown, and what drew it: "software" (the raster scene graph),
  // "opengl", or the graphics interface's number; empty before that frame.
  QJsonObject frame_report() const {
    std::lock_guard lock(libraries_mutex_);
    const qint64 at = first_frame_ns_.load();
    QString drawn_by;
    if (at != 0 && watched_) {
      const auto api = watched_->rendererInterface()->graphicsApi();
      drawn_by = api == QSGRendererInterface::Software ? QStringLiteral("software")
                 : api == QSGRendererInterface::OpenGL ? QStringLiteral("opengl")
                                                       : QString::number(int(api));
    }
    QJsonArray libraries;
    for (const QString& name : libraries_at_first_frame_) libraries.append(name);
    return {{"first_frame_ns", at}, {"drawn_by", drawn_by}, {"libraries", libraries}};
  }

  // Taken as the frame is swapped, before anything the program starts after its first frame; the
  // time and the libraries are seen together.
  void note_first_frame() {
    QStringList names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
          const QString path = QString::fromLocal8Bit(info->dlpi_name);
          if (!path.isEmpty()) static_cast<QStringList*>(out)->append(path.section(QLatin1Char('/'), -1));
          return 0;
        },
        &names);
    const qint64 at = monotonic_ns();
    std::lock_guard lock(libraries_mutex_);
    if (first_frame_ns_.load() != 0) return;
    libraries_at_first_frame_ = names;
    first_frame_ns_.store(at);
  }

  // Both run on the render thread (or the UI thread, drawing without one); while it
  // synchronises, the UI thread waits, so the window object may be read there.
  void watch_frames(QQuickWindow* quick, QObject* object) {
    watched_ = quick;
    QString wanted = qEnvironmentVariable("TALVENNE_PROBE_SCREEN");
    if (wanted.isEmpty()) wanted = QStringLiteral("pairing");
    connect(
        quick, &QQuickWindow::afterSynchronizing, this,
        [this, object, wanted] {
          if (!object || object->property("screen").toString() == wanted) synced_wanted_ = true;
        },
        Qt::DirectConnection);
    connect(
        quick, &QQuickWindow::frameSwapped, this,
        [this] {
          if (synced_wanted_ && first_frame_ns_.load() == 0) note_first_frame();
        },
        Qt::DirectConnection);
  }

  QLocalServer server_;
  QJsonObject first_;
  QPointer<QQuickWindow> watched_;
  std::atomic<bool> synced_wanted_{false};
  std::atomic<qint64> first_frame_ns_{0};
  mutable std::mutex libraries_mutex_;
  QStringList libraries_at_first_frame_;
};

class ProbePlugin final : public QGenericPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "probe.json")

 public:
  QObject* create(const QString&, const QString&) override {
    const QString path = qEnvironmentVariable("TALVENNE_PROBE");
    if (path.isEmpty()) return nullptr;
    return new Probe(path);
  }
};

}  // namespace

#include "probe.moc"
