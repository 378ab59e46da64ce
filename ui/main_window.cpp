#include "ui/main_window.h"

#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QScreen>
#include <QThread>

#include "platform/graphics.h"
#include "ui/window_assets.h"

// Made by the QML type registrar; naming it keeps the registration in the link of a static library.
void qml_register_types_Talvenne_Ui();

namespace talvenne::ui {
namespace {

const char* const markup_url = "qrc:/qt/qml/Talvenne/Ui/MainWindow.qml";

std::string toolkit_text(const QQmlComponent& component) { return component.errorString().trimmed().toStdString(); }

// With no GPU to draw with, the window uses Qt's software scene graph: the raster painter draws
// its rectangles, gradients, paths, images and text as the GPU path would, where OpenGL on a CPU
// rasteriser would cost some 80 MiB and a slower start. A backend named in the environment wins.
void choose_drawing() {
  for (const char* named : {"QT_QUICK_BACKEND", "QSG_RHI_BACKEND"})
    if (qEnvironmentVariableIsSet(named)) return;
  if (!platform::has_graphics_device()) QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

// Keeps the markup's `room_width` and `room_height` at the free area of the window's screen
// (without task bars and docks) less the window's frame, as the screen, its free area or the
// frame (known once the window is shown) change.
void track_room(QQuickWindow* window) {
  const auto update = [window] {
    const QScreen* screen = window->screen();
    if (screen == nullptr) return;
    const QSize room = screen->availableGeometry().size().shrunkBy(window->frameMargins());
    window->setProperty("room_width", qreal(room.width()));
    window->setProperty("room_height", qreal(room.height()));
  };
  auto watched = std::make_shared<QMetaObject::Connection>();
  const auto follow = [window, watched, update](QScreen* screen) {
    QObject::disconnect(*watched);
    if (screen != nullptr) *watched = QObject::connect(screen, &QScreen::availableGeometryChanged, window, update);
    update();
  };
  QObject::connect(window, &QWindow::screenChanged, window, follow);
  QObject::connect(window, &QWindow::visibleChanged, window, update);
  follow(window->screen());
}

}  // namespace

MainWindow::MainWindow(QObject* parent)
    : QObject(parent),
      desk_(new DeskGroup(this)),
      call_(new CallGroup(this)),
      dial_pad_(new DialPadGroup(this)),
      pairing_(new PairingGroup(this)) {}

MainWindow::~MainWindow() {
  // The markup reads this object until it is gone, so it goes first.
  window_.reset();
  engine_.reset();
}

Result<std::unique_ptr<MainWindow>> MainWindow::create(const std::function<void(MainWindow&)>& before_markup) {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (app == nullptr) return error_from_ui_error("the UI application has not been created");
  if (QThread::currentThread() != app->thread()) {
    return error_from_ui_error("the main window must be created on the UI thread");
  }
  // Naming the type registration links it in (it registers itself when the program starts).
  void (*volatile registration)() = &qml_register_types_Talvenne_Ui;
  (void)registration;
  // Sizes in the markup are logical pixels; fractional text sizes are given in points at 96 dpi.
  QCoreApplication::setAttribute(Qt::AA_Use96Dpi);
  choose_drawing();
  // The only image the scene graph packs into its texture atlas is the pairing logo: a small
  // atlas holds it, where the default one keeps 4 MiB for the life of the window.
  for (const char* side : {"QSG_ATLAS_WIDTH", "QSG_ATLAS_HEIGHT"})
    if (!qEnvironmentVariableIsSet(side)) qputenv(side, "256");

  auto window = std::make_unique<MainWindow>();
  window->engine_ = std::make_unique<QQmlEngine>();
  window->engine_->addImportPath(QStringLiteral("qrc:/qt/qml"));
  // The markup and the modules it imports load on the engine's loader thread while this thread
  // registers the faces; the component below then waits only for what is left.
  const QUrl markup(QString::fromLatin1(markup_url));
  QQmlComponent early(window->engine_.get(), markup, QQmlComponent::Asynchronous);
  if (auto faces = register_inter_faces(); !faces) return std::move(faces).error();
  QFont font = QGuiApplication::font();
  font.setFamilies({QStringLiteral("Inter")});
  QGuiApplication::setFont(font);
  QQmlComponent component(window->engine_.get(), markup);
  if (component.isError()) return error_from_ui_error(toolkit_text(component));
  if (before_markup) before_markup(*window);
  std::unique_ptr<QObject> root(component.createWithInitialProperties(
      {{QStringLiteral("main_window"), QVariant::fromValue<QObject*>(window.get())}}));
  auto* quick = qobject_cast<QQuickWindow*>(root.get());
  if (quick == nullptr) {
    return error_from_ui_error(component.isError() ? toolkit_text(component)
                                                   : std::string("the markup made no window"));
  }
  root.release();
  window->window_.reset(quick);
  // The icon (the logo drawn at seven sizes) comes after the first frame, so that frame is sooner.
  QObject::connect(
      quick, &QQuickWindow::frameSwapped, quick,
      [quick] {
        QMetaObject::invokeMethod(
            quick, [quick] { quick->setIcon(logo_icon()); }, Qt::QueuedConnection);
      },
      static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::SingleShotConnection));
  track_room(quick);
  return window;
}

}  // namespace talvenne::ui
