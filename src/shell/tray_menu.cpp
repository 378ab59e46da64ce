/*
 * Builds the tray icon with its menu and decides what closing the window does. A menu handler
 * pushes a desk command where one is needed, then calls handle_tray_action, which either quits or
 * brings the window up. Both halves share the started TrayStatusBoard: build_tray attaches the
 * icon and the status entry to it, and CloseFilter asks it whether an icon is attached before
 * letting a close go through.
 */
#include "shell/tray_menu.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QQuickWindow>
#include <QSystemTrayIcon>

#include "base/log.h"
#include "tray/tray_icon.h"
#include "ui/main_window.h"
#include "view/tray_status.h"
#include "view/window_showing.h"

namespace talvenne::shell {
namespace {

// The window it watches is also its QObject parent and so deletes it. main_ is a weak pointer
// because the MainWindow object can go before the filter does.
class CloseFilter final : public QObject {
 public:
  explicit CloseFilter(ui::MainWindow& main) : QObject(main.window()), main_(&main) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Close) return false;
    auto* window = qobject_cast<QQuickWindow*>(watched);
    auto* board = view::TrayStatusBoard::started();
    if (window == nullptr) return false;
    // False passes the close on to the window. That needs an attached icon as well as a tray host:
    // without either, a hidden window would have no icon to bring it back, so it is minimised
    // instead.
    if (board != nullptr && board->attached() && QSystemTrayIcon::isSystemTrayAvailable()) return false;  // hides
    if (main_) main_->set_restore_on_show(true);
    window->showMinimized();
    // Close events start out accepted, so returning true alone would stop the handling but still
    // report the close as agreed; ignore() refuses it.
    event->ignore();
    return true;
  }

 private:
  QPointer<ui::MainWindow> main_;
};

}  // namespace

// NewCall and SignOut act like Show here because their menu handlers have already pushed the
// command. An empty window handle turns these three into no-ops.
void handle_tray_action(const view::WindowHandle& window, TrayAction action) {
  if (action == TrayAction::Quit) {
    QCoreApplication::quit();
    return;
  }
  if (window) view::show_main_window(*window);
}

void build_tray(view::WindowHandle window, Mailbox<desk::Command> commands) {
  // No widget can own the menu (the window is markup) and the icon only shows it: both are
  // deleted as the event loop ends (below), the icon first.
  auto* menu = new QMenu();
  auto* status = menu->addAction(QStringLiteral("Connecting…"));
  // Disabled because it is a line of text, not a choice; the handler set in attach_tray rewrites
  // it.
  status->setEnabled(false);
  status->setObjectName(QStringLiteral("status"));
  menu->addSeparator();
  auto* show = menu->addAction(QStringLiteral("Show Talvenne"));
  show->setObjectName(QStringLiteral("show"));
  auto* new_call = menu->addAction(QStringLiteral("New call"));
  new_call->setObjectName(QStringLiteral("new-call"));
  menu->addSeparator();
  auto* sign_out = menu->addAction(QStringLiteral("Sign out of this computer"));
  sign_out->setObjectName(QStringLiteral("sign-out"));
  auto* quit = menu->addAction(QStringLiteral("Quit Talvenne"));
  quit->setObjectName(QStringLiteral("quit"));

  auto* icon = new QSystemTrayIcon(QIcon(QPixmap::fromImage(tray::render_tray_icon(std::nullopt))), qApp);
  icon->setObjectName(QStringLiteral("tray"));
  icon->setContextMenu(menu);
  icon->setToolTip(QStringLiteral("Velmora Talvenne"));
  // While the application object still stands; the board only keeps weak pointers to them.
  QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [icon = QPointer(icon), menu = QPointer(menu)] {
    // If either object has already gone, its QPointer is null and the delete does nothing.
    delete icon.data();
    delete menu.data();
  });

  // The command goes first, so the desk usually has it before the window comes up.
  QObject::connect(show, &QAction::triggered, icon, [window] { handle_tray_action(window, TrayAction::Show); });
  QObject::connect(new_call, &QAction::triggered, icon, [window, commands] {
    commands.push(desk::NewCall{});
    handle_tray_action(window, TrayAction::NewCall);
  });
  QObject::connect(sign_out, &QAction::triggered, icon, [window, commands] {
    commands.push(desk::SignOut{});
    handle_tray_action(window, TrayAction::SignOut);
  });
  QObject::connect(quit, &QAction::triggered, icon, [window] { handle_tray_action(window, TrayAction::Quit); });
  QObject::connect(icon, &QSystemTrayIcon::activated, icon, [window](QSystemTrayIcon::ActivationReason reason) {
    // Other activation reasons, such as the context menu request, do not raise the window.
    if (reason == QSystemTrayIcon::Trigger) handle_tray_action(window, TrayAction::Show);
  });

  icon->show();
  if (!QSystemTrayIcon::isSystemTrayAvailable())
    log::logger(log::tray_target)->warn("no tray icon: {}", "no system tray on this desktop yet");
  if (auto* board = view::TrayStatusBoard::started()) tray::attach_tray(*board, tray::TraySlot{icon, status});
}

void install_close_request_handler(ui::MainWindow& window) {
  window.window()->installEventFilter(new CloseFilter(window));
}

}  // namespace talvenne::shell
