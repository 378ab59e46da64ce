/*
 * Carries finished values from the calling threads to the window's properties, through
 * post_to_window as the single gate. Texts become QStrings before the closure is queued, except
 * those of the pairing screen, which set_pairing_screen converts on the UI thread. Within a
 * closure the texts and flags are set first, the screen after them, and the window is raised last,
 * so that a screen does not appear with values left from before.
 */
#include "view/posts.h"

#include <QQuickWindow>
#include <QThread>

#include "ui_thread/post_to_ui.h"
#include "view/row_entries.h"
#include "view/window_showing.h"

namespace talvenne::view {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// The window's call texts, made before the post leaves the posting thread.
struct CallTexts {
  QString title, number, label, note;
  explicit CallTexts(const CallerTexts& c)
      : title(qs(c.title)), number(qs(c.number)), label(qs(c.label)), note(qs(c.note)) {}
  // Sets all four texts together, so no text of an earlier call stays behind; an empty one clears
  // its property.
  void set_on(ui::MainWindow& w) const {
    w.call().set_call_title(title);
    w.call().set_call_number(number);
    w.call().set_call_label(label);
    w.call().set_call_note(note);
  }
};

}  // namespace

void post_to_window(const WindowHandle& window, std::function<void(ui::MainWindow&)> set) {
  // The closure owns its copy of the handle and the setter, because the caller's may be gone when
  // it runs.
  ui_thread::post_to_ui_thread([window, set = std::move(set)] {
    // Looked up when the closure runs, not when it is queued: the window may be destroyed in
    // between, and the QPointer then gives null.
    ui::MainWindow* w = window.data();
    // The null test has to come first, since thread() reads the window object.
    if (w == nullptr || w->thread() != QThread::currentThread()) return;
    set(*w);
  });
}

void show_main_window(ui::MainWindow& window) {
  // Without a toolkit window nothing is shown, and take_restore_on_show is not called, so a
  // restore asked for earlier is not taken here.
  if (QWindow* toolkit_window = window.window()) show_window(*toolkit_window, window.take_restore_on_show());
}

void post_screen(const WindowHandle& window, Screen screen) {
  post_to_window(window, [s = ui::screen_text(screen)](ui::MainWindow& w) { w.set_screen(s); });
}

void post_show_main_window(const WindowHandle& window) {
  post_to_window(window, [](ui::MainWindow& w) { show_main_window(w); });
}

void post_incoming_call(const WindowHandle& window, const CallerTexts& caller, std::string department) {
  // The captures are made on the calling thread, so neither the caller's texts nor the department
  // need to outlive this call.
  post_to_window(window, [c = CallTexts(caller), d = qs(department)](ui::MainWindow& w) {
    c.set_on(w);
    w.call().set_call_department(d);
    // Clears a flag left from an earlier ring that was being declined.
    w.call().set_declining(false);
    w.set_screen(ui::screen_text(ui::Screen::ringing));
    show_main_window(w);
  });
}

void post_outgoing_call(const WindowHandle& window, const CallerTexts& callee) {
  post_to_window(window, [c = CallTexts(callee)](ui::MainWindow& w) {
    c.set_on(w);
    // An outgoing call brings no department, so the one an earlier incoming call set must be
    // cleared.
    w.call().set_call_department(QString());
    w.set_screen(ui::screen_text(ui::Screen::dialing));
    show_main_window(w);
  });
}

void post_connecting_call(const WindowHandle& window, const CallerTexts& caller, std::string department) {
  post_to_window(window, [c = CallTexts(caller), d = qs(department)](ui::MainWindow& w) {
    c.set_on(w);
    w.call().set_call_department(d);
    // The window is not raised here, so one the agent has put behind others stays there.
    w.set_screen(ui::screen_text(ui::Screen::connecting));
  });
}

void post_in_call(const WindowHandle& window, std::string title, bool answered) {
  // Mute, recording, keypad, digits and timer go back to their starting values even when answered
  // is false; then only the screen stays as it was. A post_muted or post_call_recording meant for
  // this call must be queued after this post, or the reset undoes it.
  post_to_window(window, [t = qs(title), answered](ui::MainWindow& w) {
    w.call().set_call_title(t);
    w.call().set_muted(false);
    w.call().set_recording(false);
    w.call().set_keypad_shown(false);
    w.call().set_dtmf_digits(QString());
    w.call().set_call_timer(QStringLiteral("0:00"));
    if (answered) w.set_screen(ui::screen_text(ui::Screen::in_call));
  });
}

void post_call_timer(const WindowHandle& window, std::string timer) {
  post_to_window(window, [t = qs(timer)](ui::MainWindow& w) { w.call().set_call_timer(t); });
}

void post_dtmf_digits(const WindowHandle& window, std::string keys) {
  // The text replaces what was shown, so keys has to hold all the digits so far, not just the
  // newest one.
  post_to_window(window, [k = qs(keys)](ui::MainWindow& w) { w.call().set_dtmf_digits(k); });
}

void post_call_recording(const WindowHandle& window) {
  // There is no argument to turn the flag off; post_in_call clears it for the next call.
  post_to_window(window, [](ui::MainWindow& w) { w.call().set_recording(true); });
}

void post_muted(const WindowHandle& window, bool muted) {
  post_to_window(window, [muted](ui::MainWindow& w) { w.call().set_muted(muted); });
}

void post_notes(const WindowHandle& window, std::string notes) {
  post_to_window(window, [n = qs(notes)](ui::MainWindow& w) { w.desk().set_notes_text(n); });
}

void post_search_results(const WindowHandle& window, std::string typed, std::string display, std::string notice,
                         std::optional<std::string> caller_line_label, const std::vector<SearchResultRowData>& rows) {
  // A missing caller line label and an empty one look the same to the window: both become an empty
  // text.
  post_to_window(window,
                 [typed = qs(typed), display = qs(display), notice = qs(notice),
                  label = qs(caller_line_label.value_or("")), entries = to_entries(rows)](ui::MainWindow& w) mutable {
                   // The typed text, the notice and the rows travel in one closure, so the list is
                   // not left standing beside the text of another search.
                   w.dial_pad().set_dial_text(typed);
                   w.dial_pad().set_dial_display(display);
                   w.dial_pad().set_dial_notice(notice);
                   w.dial_pad().set_caller_line_label(label);
                   // The closure is mutable so that the entries can be moved into the model rather
                   // than copied. That leaves them spent, which is fine because the closure runs
                   // once.
                   w.dial_pad().search_results()->set_rows(std::move(entries));
                 });
}

void post_connected(const WindowHandle& window, bool connected) {
  post_to_window(window, [connected](ui::MainWindow& w) { w.desk().set_connected(connected); });
}

void post_desk_screen(const WindowHandle& window, bool station) {
  post_to_window(window, [station](ui::MainWindow& w) {
    // The mode goes before the screen, so the desk comes up in the right form.
    w.desk().set_station_mode(station);
    w.set_screen(ui::screen_text(ui::Screen::idle));
  });
}

void post_station_screen(const WindowHandle& window, std::string station_name, std::string business) {
  post_to_window(window, [name = qs(station_name), business = qs(business)](ui::MainWindow& w) {
    w.desk().set_station_name(name);
    w.desk().set_business_name(business);
    w.set_screen(ui::screen_text(ui::Screen::station));
  });
}

void post_shift_line(const WindowHandle& window, std::string shift_line) {
  post_to_window(window, [line = qs(shift_line)](ui::MainWindow& w) { w.desk().set_shift_line(line); });
}

void post_pairing_screen(const WindowHandle& window, std::string notice, std::string engine_host) {
  // These stay std::string because set_pairing_screen, which also serves callers already on the UI
  // thread, takes them that way.
  post_to_window(window, [notice = std::move(notice), host = std::move(engine_host)](ui::MainWindow& w) {
    set_pairing_screen(w, notice, host);
    show_main_window(w);
  });
}

void set_pairing_screen(ui::MainWindow& window, const std::string& notice, const std::string& engine_host) {
  if (!notice.empty()) window.pairing().set_pairing_error(qs(notice));
  // Cleared whether or not there is a notice, so the screen does not come up still busy with an
  // earlier attempt.
  window.pairing().set_pairing_busy(false);
  window.pairing().set_engine_host(qs(engine_host));
  window.set_screen(ui::screen_text(ui::Screen::pairing));
}

void post_code_length_error(const WindowHandle& window) {
  // Leaves the busy flag alone, unlike post_pairing_error.
  post_to_window(window,
                 [](ui::MainWindow& w) { w.pairing().set_pairing_error(QStringLiteral("The code has 6 digits.")); });
}

void post_pairing_busy(const WindowHandle& window) {
  post_to_window(window, [](ui::MainWindow& w) {
    // A new attempt wipes the previous error. The busy state lasts until post_pairing_error or
    // set_pairing_screen ends it.
    w.pairing().set_pairing_busy(true);
    w.pairing().set_pairing_error(QString());
  });
}

void post_pairing_error(const WindowHandle& window, std::string message) {
  post_to_window(window, [m = qs(message)](ui::MainWindow& w) {
    w.pairing().set_pairing_busy(false);
    w.pairing().set_pairing_error(m);
  });
}

}  // namespace talvenne::view
