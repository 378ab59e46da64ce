// Posting the desk header, and building it from the desk's knowledge.
#include <array>
#include <string_view>
#include <type_traits>

#include "view/posts.h"
#include "view/row_entries.h"
#include "view/tray_status.h"

namespace talvenne::view {

namespace {

// A header text, empty when it is absent.
template <auto member>
std::string_view header_text(const DeskHeader& h) {
  // The returned view points into the header and is valid only while that header lives;
  // WindowHeader copies the text into a QString straight away.
  const auto& value = h.*member;
  if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::string>)
    return value;
  else
    return value ? std::string_view(*value) : std::string_view();
}

// Every text of the header and the desk property it goes to, in the order they are set.
struct HeaderText {
  // Plain function pointers are enough because the table's lambdas capture nothing, which also
  // lets the table be constexpr.
  std::string_view (*text)(const DeskHeader&);
  void (*set)(ui::DeskGroup&, const QString&);
};
// A text added here is converted and set without further changes: the texts array takes its size
// from this table, and both loops pair entries by index.
constexpr HeaderText header_texts[] = {
    {header_text<&DeskHeader::agent_name>, [](ui::DeskGroup& d, const QString& t) { d.set_agent_name(t); }},
    {header_text<&DeskHeader::business>, [](ui::DeskGroup& d, const QString& t) { d.set_business_name(t); }},
    {header_text<&DeskHeader::agent_status>, [](ui::DeskGroup& d, const QString& t) { d.set_agent_status(t); }},
    {header_text<&DeskHeader::greeting>, [](ui::DeskGroup& d, const QString& t) { d.set_greeting(t); }},
    {header_text<&DeskHeader::day_period>, [](ui::DeskGroup& d, const QString& t) { d.set_day_period(t); }},
    {header_text<&DeskHeader::date_text>, [](ui::DeskGroup& d, const QString& t) { d.set_date_text(t); }},
    {header_text<&DeskHeader::today_summary>, [](ui::DeskGroup& d, const QString& t) { d.set_today_summary(t); }},
    {header_text<&DeskHeader::status_label>, [](ui::DeskGroup& d, const QString& t) { d.set_status_label(t); }},
    {header_text<&DeskHeader::status_hint>, [](ui::DeskGroup& d, const QString& t) { d.set_status_hint(t); }},
    {header_text<&DeskHeader::status_action>, [](ui::DeskGroup& d, const QString& t) { d.set_status_action(t); }},
    {header_text<&DeskHeader::queue_summary>, [](ui::DeskGroup& d, const QString& t) { d.set_queue_summary(t); }},
};

// The header as the window stores it: every text and row finished before the post leaves.
struct WindowHeader {
  // Dialling needs both the privacy permission and at least one line, so can_dial is false for a
  // header with no lines even when allow_dial_pad is true.
  bool connected, allow_decline, allow_call_back, can_dial;
  std::array<QString, std::size(header_texts)> texts;
  std::vector<ui::DepartmentEntry> departments;
  std::vector<ui::RecentCallEntry> recent;

  explicit WindowHeader(const DeskHeader& h)
      : connected(h.connected),
        allow_decline(h.allow_decline),
        allow_call_back(h.allow_call_back),
        can_dial(h.allow_dial_pad && !h.lines.empty()),
        departments(to_entries(h.departments)),
        recent(to_entries(h.recent)) {
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const std::string_view text = header_texts[i].text(h);
      texts[i] = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    }
  }

  // Moves the rows out of this object, so it can be applied only once; a second call would set
  // emptied lists. The decline permission goes to the call group, while the other values go to the
  // desk group.
  void set_on(ui::MainWindow& w) {
    ui::DeskGroup& desk = w.desk();
    desk.set_connected(connected);
    w.call().set_allow_decline(allow_decline);
    desk.set_allow_call_back(allow_call_back);
    desk.set_can_dial(can_dial);
    for (std::size_t i = 0; i < texts.size(); ++i) header_texts[i].set(desk, texts[i]);
    // In place: rows that stay keep their instances on screen, so a press survives the refresh.
    desk.departments()->set_rows(std::move(departments));
    desk.recent_calls()->set_rows(std::move(recent));
  }
};

}  // namespace

// The WindowHeader is built while the closure is being made, so the text conversion happens on the
// calling thread and the caller's header may go afterwards. Holding it by shared pointer keeps the
// closure cheap to copy and lets set_on move from the values, though the lambda itself is const.
void post_desk_header(const WindowHandle& window, const DeskHeader& header) {
  post_to_window(window, [values = std::make_shared<WindowHeader>(header)](ui::MainWindow& w) { values->set_on(w); });
}

// A default header clears the texts and both lists and marks the desk disconnected. The decline
// and call-back permissions default to true, but with no lines dialling is off.
void post_empty_desk_header(const WindowHandle& window) {
  post_tray_status("OFFLINE", false);
  post_desk_header(window, DeskHeader{});
}

std::optional<words::HeaderDay> build_desk_header(const std::optional<records::DeskView>& view, bool connected,
                                                  const WindowHandle& window, const LocalClock& clock) {
  // The tray is told in both cases, before the view is checked, so it follows the connection even
  // when no desk view is loaded.
  post_tray_status(view ? view->agent.status : "OFFLINE", connected);
  // Without a view only the connection flag is posted, not an empty header. The empty result means
  // no day was built, and header_day_changed then answers false.
  if (!view) {
    post_connected(window, connected);
    return std::nullopt;
  }
  DeskHeader header = make_desk_header(*view, connected, clock);
  post_desk_header(window, header);
  return header.day();
}

// Compares the day returned by build_desk_header with the clock's current one; a new period or a
// new date is enough to make the greeting or date text stale.
bool header_day_changed(const std::optional<words::HeaderDay>& built_for, const LocalClock& clock) {
  return built_for && *built_for != words::header_day(clock);
}

}  // namespace talvenne::view
