// Bringing the main window to the front, from hidden, minimised or already shown.
#pragma once

class QWindow;

namespace talvenne::view {

// UI thread: shows, restores and raises a toolkit window. `restore`: the window was minimised by
// a close request (no tray icon), so it comes back through a hide.
void show_window(QWindow& window, bool restore);

}  // namespace talvenne::view
