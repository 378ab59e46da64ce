// The posts: every change the session and the desk make to what the agent sees. Each post is a
// one-shot closure queued onto the UI thread with a weak handle to the window and finished values;
// there it sets its window properties in a fixed order. A post for a window that is gone, or run
// on another thread than the window's, sets nothing. Posts from one thread run in the order made.
#pragma once

#include <QPointer>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/main_window.h"
#include "view/desk_header.h"
#include "view/formats.h"
#include "view/rows.h"
#include "view/screen.h"

namespace talvenne::view {

// The weak handle to the window every post carries. Copy it freely on any thread; only the
// window's own thread looks through it.
using WindowHandle = QPointer<ui::MainWindow>;

// Queues `set` to run on the UI thread with the window, if the window is still there then.
void post_to_window(const WindowHandle& window, std::function<void(ui::MainWindow&)> set);

// UI thread: shows, restores (see MainWindow::set_restore_on_show) and raises the window.
void show_main_window(ui::MainWindow& window);

void post_screen(const WindowHandle& window, Screen screen);
// Shows and raises the window, changing nothing else.
void post_show_main_window(const WindowHandle& window);
// Ringing: the caller's texts and department; raises the window.
void post_incoming_call(const WindowHandle& window, const CallerTexts& caller, std::string department);
// Dialing out: the callee's texts; raises the window.
void post_outgoing_call(const WindowHandle& window, const CallerTexts& callee);
// Joining a taken caller: the caller's texts and department, then the screen "connecting".
void post_connecting_call(const WindowHandle& window, const CallerTexts& caller, std::string department);
// The call's companions reset; the screen turns to "in-call" only for an answered call.
void post_in_call(const WindowHandle& window, std::string title, bool answered);
void post_call_timer(const WindowHandle& window, std::string timer);
void post_dtmf_digits(const WindowHandle& window, std::string keys);
void post_call_recording(const WindowHandle& window);
void post_muted(const WindowHandle& window, bool muted);
void post_notes(const WindowHandle& window, std::string notes);
void post_search_results(const WindowHandle& window, std::string typed, std::string display, std::string notice,
                         std::optional<std::string> caller_line_label, const std::vector<SearchResultRowData>& rows);
void post_desk_header(const WindowHandle& window, const DeskHeader& header);
// The tray not connected, and a header of nobody: no name, figures or rows, not connected.
void post_empty_desk_header(const WindowHandle& window);
void post_connected(const WindowHandle& window, bool connected);
void post_desk_screen(const WindowHandle& window, bool station);
void post_station_screen(const WindowHandle& window, std::string station_name, std::string business);
void post_shift_line(const WindowHandle& window, std::string shift_line);
// An empty notice leaves the one shown in place. Raises the window.
void post_pairing_screen(const WindowHandle& window, std::string notice, std::string engine_host);
// UI thread: the same screen set at once, without raising the window.
void set_pairing_screen(ui::MainWindow& window, const std::string& notice, const std::string& engine_host);
void post_code_length_error(const WindowHandle& window);
void post_pairing_busy(const WindowHandle& window);
void post_pairing_error(const WindowHandle& window, std::string message);

// Everything the desk shows of its current knowledge: the tray status, then the whole header
// (or, with no view loaded, only the connected flag). Returns the day the greeting and date were
// made for, so the desk can rebuild once that day period or date has passed; none without a view.
std::optional<words::HeaderDay> build_desk_header(const std::optional<records::DeskView>& view, bool connected,
                                                  const WindowHandle& window,
                                                  const LocalClock& clock = LocalClock::system());

// Whether the greeting or date made for `built_for` is out of date at the clock's now.
bool header_day_changed(const std::optional<words::HeaderDay>& built_for,
                        const LocalClock& clock = LocalClock::system());

}  // namespace talvenne::view
