/*
 * Composes the window's list rows from the engine's records. The builders go through rows_of,
 * which makes one row from each record, so rows keep the number and order of their records.
 * build_department_rows also calls the builders for waiting callers and team mates, to fill the
 * lists nested in each department. A missing optional field turns into an empty text or a fallback
 * and does not drop the row.
 */
#include "view/rows.h"

#include <fmt/format.h>

#include "view/formats.h"
#include "view/text.h"
#include "view/words.h"

namespace talvenne::view {

namespace {

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string joined;
  for (const auto& part : parts) {
    // Tests the joined text, not the position, so empty parts at the front add no separator: ""
    // and "a" give "a", while "a" and "" give "a" with a separator after it.
    if (!joined.empty()) joined += separator;
    joined += part;
  }
  return joined;
}

// One row per record, in order.
template <class Record, class Make>
auto rows_of(const std::vector<Record>& records, Make make) {
  // The call inside decltype is never evaluated, so front() does no harm on an empty list.
  std::vector<decltype(make(records.front()))> rows;
  rows.reserve(records.size());
  for (const auto& record : records) rows.push_back(make(record));
  return rows;
}

std::string team_line(const std::optional<std::vector<records::Mate>>& team) {
  // A team that was not sent and an empty one read the same here; the row's has_team tells them
  // apart.
  if (!team || team->empty()) return "Only you take calls here.";
  return join(team_presence_lines(*team), " · ");
}

}  // namespace

std::vector<DepartmentRowData> build_department_rows(const std::vector<records::Department>& departments, Instant now) {
  return rows_of(departments, [&](const records::Department& d) {
    return DepartmentRowData{
        .name = d.name,
        .waiting = d.waiting,
        .waited = d.oldestSince ? format_waiting_time(*d.oldestSince, now) : std::string(),
        .callers = build_waiting_caller_rows(d.callers, now),
        .has_team = d.team.has_value(),
        .team_line = team_line(d.team),
        .team = collect_team_mates(d.team),
    };
  });
}

std::vector<WaitingCallerRowData> build_waiting_caller_rows(const std::vector<records::WaitingCaller>& callers,
                                                            Instant now) {
  return rows_of(callers, [&](const records::WaitingCaller& c) {
    // A name given empty is shown empty: the engine chose not to name the caller.
    std::string caller = c.name ? *c.name : c.from ? format_phone_number(*c.from) : "Unknown";
    return WaitingCallerRowData{c.callId, std::move(caller), format_waiting_time(c.since, now), c.position};
  });
}

std::vector<std::string> team_presence_lines(const std::vector<records::Mate>& mates) {
  return rows_of(mates, [](const records::Mate& m) {
    std::string_view first = text::first_word(m.name);
    // A name of white space alone has no first word and is used whole.
    if (first.empty()) first = m.name;
    return fmt::format("{} is {}", first, words::mate_status_word(m.online, m.status));
  });
}

// No team gives no rows, the same as an empty team.
std::vector<TeamMateRowData> collect_team_mates(const std::optional<std::vector<records::Mate>>& mates) {
  if (!mates) return {};
  return rows_of(*mates, [](const records::Mate& m) { return TeamMateRowData{m.name, m.status, m.online}; });
}

std::vector<RecentCallRowData> build_recent_call_rows(const std::vector<records::RecentCall>& calls,
                                                      const LocalClock& clock) {
  return rows_of(calls, [&](const records::RecentCall& c) {
    // A known duration wins over the result, and zero seconds counts as known: it is formatted,
    // not replaced by the result.
    return RecentCallRowData{
        .call_id = c.callId,
        .title = c.name     ? *c.name
                 : c.number ? format_phone_number(*c.number)
                            : std::string(),
        .detail = c.seconds ? format_clock_duration(*c.seconds) : c.result.value_or(""),
        .time = c.at ? format_event_time(*c.at, clock) : std::string(),
        .inbound = c.direction == "INBOUND",
    };
  });
}

std::vector<SearchResultRowData> build_found_rows(const std::vector<records::Found>& hits, const LocalClock& clock) {
  return rows_of(hits, [&](const records::Found& hit) {
    const std::string display = format_phone_number(hit.number);
    // Only exactly one is singular; zero gives "0 calls".
    const std::string count = hit.calls == 1 ? "1 call" : fmt::format("{} calls", hit.calls);
    const std::optional<std::string> time = hit.at ? std::optional(format_event_time(*hit.at, clock)) : std::nullopt;
    SearchResultRowData row;
    // Without a name the number becomes the title. The subtitle then stays empty unless there is a
    // time, and a label is not used.
    if (!hit.name) {
      row.title = display;
      if (time) row.subtitle = fmt::format("{} · {}", count, *time);
    } else if (hit.calls != 0 && time) {
      row.title = *hit.name;
      row.subtitle = fmt::format("{} · {} · {}", display, count, *time);
    } else {
      // Reached with zero calls or with no time, so neither is shown: the number stands alone or
      // with the label.
      row.title = *hit.name;
      row.subtitle = hit.label ? fmt::format("{} · {}", display, *hit.label) : display;
    }
    // A hit with a call id carries that id. Otherwise the action holds the number as received, not
    // the formatted one: "5550100" gives "dial:5550100".
    row.action = hit.callId ? *hit.callId : "dial:" + hit.number;
    return row;
  });
}

}  // namespace talvenne::view
