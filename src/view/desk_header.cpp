/*
 * Composes the desk header's texts and rows from a loaded desk view. make_desk_header freezes the
 * clock, takes the day and status wording from words, builds the rows, and calls the summary
 * functions for the sentences. The result is plain data with no link to the window.
 */
#include "view/desk_header.h"

#include <fmt/format.h>

#include "view/formats.h"
#include "view/text.h"

namespace talvenne::view {

namespace {

// With no calls answered the talk time is ignored. Two calls and 125 seconds give "2 calls
// answered so far, 2 min 5 s on the phone."
std::string answered_part(const records::Today& today) {
  if (today.answered == 0) return "No calls answered yet today.";
  const std::string talk = format_talk_duration(today.talkSec);
  if (today.answered == 1) return fmt::format("1 call answered so far, {} on the phone.", talk);
  return fmt::format("{} calls answered so far, {} on the phone.", today.answered, talk);
}

// Each non-empty result starts with a space, since today_summary joins the parts without a
// separator. "Nothing missed." needs at least one answered call, so a day without calls does not
// claim it.
std::string missed_part(const records::Today& today) {
  const auto m = today.missed;
  const auto d = today.declined;
  if (m != 0 && d != 0) return fmt::format(" {} missed, {} declined.", m, d);
  if (m != 0) return fmt::format(" {} missed.", m);
  if (d != 0) return fmt::format(" {} declined.", d);
  return today.answered >= 1 ? " Nothing missed." : "";
}

// An agent who is not online gets no sentence, whatever the status says; OFFLINE here is a status
// held while online.
std::string status_part(const records::Me& me) {
  if (!me.online) return "";
  if (me.status == "OFFLINE") return " You're offline; your manager can set you available.";
  if (me.status == "AWAY") return " You're set to away, so calls won't ring here.";
  return "";
}

}  // namespace

std::string today_summary(const records::Today& today, const records::Me& me) {
  return answered_part(today) + missed_part(today) + status_part(me);
}

// Two departments with callers give, for example, "2 waiting in Sales · longest 1:05   ·   1
// waiting in Support". The wider gap separates departments; the result is empty when nobody waits.
std::string queue_summary(const std::vector<DepartmentRowData>& departments) {
  std::string summary;
  for (const auto& d : departments) {
    if (d.waiting <= 0) continue;
    if (!summary.empty()) summary += "   ·   ";
    summary += fmt::format("{} waiting in {}", d.waiting, d.name);
    // Without a start time there is no longest wait to tell.
    if (!d.waited.empty()) summary += fmt::format(" · longest {}", d.waited);
  }
  return summary;
}

// A name without a first word is greeted as "there".
std::string greeting(std::string_view day_period, std::string_view name) {
  std::string_view first = text::first_word(name);
  if (first.empty()) first = "there";
  return fmt::format("{}, {}.", words::salutation(day_period), first);
}

DeskHeader make_desk_header(const records::DeskView& view, bool connected, const LocalClock& clock) {
  // The row builders get this fixed clock too, so a header built around midnight cannot mix two
  // days in its greeting, date and call times.
  const LocalClock at_once = LocalClock::fixed(clock.now(), clock.zone);
  const Instant now = at_once.now();
  const words::HeaderDay day = words::header_day(at_once);
  const words::StatusTexts status = words::status_texts(view.agent.online, view.agent.status);

  DeskHeader header;
  header.agent_name = view.agent.name;
  header.agent_status = view.agent.status;
  header.business = view.business;
  header.lines = view.lines;
  header.allow_decline = view.privacy.allowDecline;
  header.allow_call_back = view.privacy.allowCallBack;
  header.allow_dial_pad = view.privacy.allowDialPad;
  header.connected = connected;
  header.departments = build_department_rows(view.departments, now);
  // Reads the rows just built, so it must follow the departments line.
  header.queue_summary = queue_summary(header.departments);
  header.greeting = greeting(day.day_period, view.agent.name);
  header.day_period = day.day_period;
  header.date_text = day.date_text;
  header.today_summary = today_summary(view.today, view.agent);
  header.status_label = status.label;
  header.status_hint = status.hint;
  header.status_action = status.action;
  header.recent = build_recent_call_rows(view.recent, at_once);
  return header;
}

}  // namespace talvenne::view
