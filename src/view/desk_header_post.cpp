// Posting the desk header, and building it from the desk's knowledge.
#include "view/posts.h"
#include "view/row_entries.h"
#include "view/tray_status.h"

namespace talvenne::view {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// The header as the window stores it: every text and row finished before the post leaves.
struct WindowHeader {
  bool connected, allow_decline, allow_call_back, can_dial;
  QString agent_name, business_name, agent_status, greeting, day_period, date_text, today_summary, status_label,
      status_hint, status_action, queue_summary;
  std::vector<ui::DepartmentEntry> departments;
  std::vector<ui::RecentCallEntry> recent;

  explicit WindowHeader(const DeskHeader& h)
      : connected(h.connected),
        allow_decline(h.allow_decline),
        allow_call_back(h.allow_call_back),
        can_dial(h.allow_dial_pad && !h.lines.empty()),
        agent_name(qs(h.agent_name)),
        business_name(qs(h.business.value_or(""))),
        agent_status(qs(h.agent_status)),
        greeting(qs(h.greeting)),
        day_period(qs(h.day_period)),
        date_text(qs(h.date_text)),
        today_summary(qs(h.today_summary)),
        status_label(qs(h.status_label)),
        status_hint(qs(h.status_hint)),
        status_action(qs(h.status_action)),
        queue_summary(qs(h.queue_summary)),
        departments(to_entries(h.departments)),
        recent(to_entries(h.recent)) {}

  void set_on(ui::MainWindow& w) {
    w.set_connected(connected);
    w.set_allow_decline(allow_decline);
    w.set_allow_call_back(allow_call_back);
    w.set_can_dial(can_dial);
    w.set_agent_name(agent_name);
    w.set_business_name(business_name);
    w.set_agent_status(agent_status);
    w.set_greeting(greeting);
    w.set_day_period(day_period);
    w.set_date_text(date_text);
    w.set_today_summary(today_summary);
    w.set_status_label(status_label);
    w.set_status_hint(status_hint);
    w.set_status_action(status_action);
    w.set_queue_summary(queue_summary);
    // In place: rows that stay keep their instances on screen, so a press survives the refresh.
    w.departments()->set_rows(std::move(departments));
    w.recent_calls()->set_rows(std::move(recent));
  }
};

}  // namespace

void post_desk_header(const WindowHandle& window, const DeskHeader& header) {
  post_to_window(window, [values = std::make_shared<WindowHeader>(header)](ui::MainWindow& w) { values->set_on(w); });
}

void post_empty_desk_header(const WindowHandle& window) {
  post_tray_status("OFFLINE", false);
  post_desk_header(window, DeskHeader{});
}

std::optional<words::HeaderDay> build_desk_header(const std::optional<engine::DeskView>& view, bool connected,
                                                  const WindowHandle& window, const LocalClock& clock) {
  post_tray_status(view ? view->agent.status : "OFFLINE", connected);
  if (!view) {
    post_connected(window, connected);
    return std::nullopt;
  }
  DeskHeader header = make_desk_header(*view, connected, clock);
  post_desk_header(window, header);
  return header.day();
}

bool header_day_changed(const std::optional<words::HeaderDay>& built_for, const LocalClock& clock) {
  return built_for && *built_for != words::header_day(clock);
}

}  // namespace talvenne::view
