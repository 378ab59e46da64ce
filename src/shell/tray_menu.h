// The tray icon and its menu, and what closing the window does.
//
// Qt delivers the tray's menu and icon events on the UI thread, so the two listening threads a
// native tray facility would need are the icon's signals here.
#pragma once

#include "base/mailbox.h"
#include "desk/desk.h"
#include "view/posts.h"

namespace talvenne::ui {
class MainWindow;
}

namespace talvenne::shell {

enum class TrayAction : unsigned char { Show = 0, NewCall = 1, SignOut = 2, Quit = 3 };

// UI thread: the icon (the logo, no dot yet), the tooltip and the seven menu entries. Without a
// tray host the icon still waits for one; a host that appears later shows it.
void build_tray(view::WindowHandle window, Mailbox<desk::Command> commands);
// UI thread: Quit ends the event loop; every other action brings the window up.
void handle_tray_action(const view::WindowHandle& window, TrayAction action);

// Closing the window hides it while a tray host shows our icon; otherwise it is minimised (and
// restored by the next show).
void install_close_request_handler(ui::MainWindow& window);

}  // namespace talvenne::shell
