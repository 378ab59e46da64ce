// Bringing the main window to the front, from hidden, minimised or already shown.
#pragma once

#include <atomic>

class QWindow;

namespace talvenne::view {

// Set when a close request without a tray icon minimised the window, so the next show restores
// it; taken by the show.
extern std::atomic<bool> window_restore_flag;

// UI thread: shows, restores and raises a toolkit window.
void show_window(QWindow& window);

}  // namespace talvenne::view
