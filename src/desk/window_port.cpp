// The desk's posts on the real window.
#include "desk/window_port.h"

namespace talvenne::desk {
namespace {

// Binds the desk's posts to one window handle, so the desk names only what to show and never
// where. Each method passes its texts straight to the matching view function; nothing is stored or
// decided here, so the order of posts is the order of the desk's calls.
class WindowPosts final : public WindowPort {
 public:
  explicit WindowPosts(view::WindowHandle window) : window_(std::move(window)) {}

  void screen(view::Screen screen) override { view::post_screen(window_, screen); }
  void incoming_call(const view::CallerTexts& caller, std::string department) override {
    view::post_incoming_call(window_, caller, std::move(department));
  }
  void outgoing_call(const view::CallerTexts& callee) override { view::post_outgoing_call(window_, callee); }
  void connecting_call(const view::CallerTexts& caller, std::string department) override {
    view::post_connecting_call(window_, caller, std::move(department));
  }
  void in_call(std::string title, bool answered) override { view::post_in_call(window_, std::move(title), answered); }
  void call_timer(std::string timer) override { view::post_call_timer(window_, std::move(timer)); }
  void dtmf_digits(std::string keys) override { view::post_dtmf_digits(window_, std::move(keys)); }
  void call_recording() override { view::post_call_recording(window_); }
  void muted(bool muted) override { view::post_muted(window_, muted); }
  void notes(std::string notes) override { view::post_notes(window_, std::move(notes)); }
  void search_results(std::string typed, std::string display, std::string notice,
                      std::optional<std::string> caller_line_label,
                      std::vector<view::SearchResultRowData> rows) override {
    view::post_search_results(window_, std::move(typed), std::move(display), std::move(notice),
                              std::move(caller_line_label), rows);
  }
  // The day handed back is what the desk state keeps as header_day, so it must come from the same
  // clock the header's texts were made with.
  std::optional<view::words::HeaderDay> desk_header(const std::optional<records::DeskView>& view, bool connected,
                                                    const view::LocalClock& clock) override {
    return view::build_desk_header(view, connected, window_, clock);
  }
  void empty_desk_header() override { view::post_empty_desk_header(window_); }
  void raise() override { view::post_show_main_window(window_); }

 private:
  view::WindowHandle window_;
};

}  // namespace

view::LocalClock local_clock_from(std::shared_ptr<Clock> clock) {
  // The time is asked anew at each call, while the zone is read once, here. The lambda's own
  // shared pointer keeps the clock alive as long as the local clock or a copy of it exists. The
  // cast drops anything finer than a microsecond: 1.2345678 s becomes 1.234567 s.
  return view::LocalClock{
      [clock] { return std::chrono::time_point_cast<std::chrono::microseconds>(clock->wall_now()); },
      QTimeZone::systemTimeZone()};
}

// The class is hidden in this file, so this is the one way to get a port on a real window.
std::shared_ptr<WindowPort> make_window_port(view::WindowHandle window) {
  return std::make_shared<WindowPosts>(std::move(window));
}

}  // namespace talvenne::desk
