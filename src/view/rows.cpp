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
    if (!joined.empty()) joined += separator;
    joined += part;
  }
  return joined;
}

std::string team_line(const std::optional<std::vector<engine::Mate>>& team) {
  if (!team || team->empty()) return "Only you take calls here.";
  return join(team_presence_lines(*team), " · ");
}

}  // namespace

std::vector<DepartmentRowData> build_department_rows(const std::vector<engine::Department>& departments,
                                                     Instant now) {
  std::vector<DepartmentRowData> rows;
  rows.reserve(departments.size());
  for (const auto& d : departments) {
    rows.push_back({
        .name = d.name,
        .waited = d.oldestSince ? format_waiting_time(*d.oldestSince, now) : std::string(),
        .callers = build_waiting_caller_rows(d.callers, now),
        .team_line = team_line(d.team),
        .team = collect_team_mates(d.team),
        .waiting = d.waiting,
        .has_team = d.team.has_value(),
    });
  }
  return rows;
}

std::vector<WaitingCallerRowData> build_waiting_caller_rows(
    const std::vector<engine::WaitingCaller>& callers, Instant now) {
  std::vector<WaitingCallerRowData> rows;
  rows.reserve(callers.size());
  for (const auto& c : callers) {
    // A name given empty is shown empty: the engine chose not to name the caller.
    std::string caller = c.name ? *c.name : c.from ? format_phone_number(*c.from) : "Unknown";
    rows.push_back({c.callId, std::move(caller), c.position, format_waiting_time(c.since, now)});
  }
  return rows;
}

std::vector<std::string> team_presence_lines(const std::vector<engine::Mate>& mates) {
  std::vector<std::string> lines;
  lines.reserve(mates.size());
  for (const auto& m : mates) {
    std::string_view first = text::first_word(m.name);
    if (first.empty()) first = m.name;
    lines.push_back(fmt::format("{} is {}", first, words::mate_status_word(m.online, m.status)));
  }
  return lines;
}

std::vector<TeamMateRowData> collect_team_mates(const std::optional<std::vector<engine::Mate>>& mates) {
  std::vector<TeamMateRowData> rows;
  if (!mates) return rows;
  rows.reserve(mates->size());
  for (const auto& m : *mates) rows.push_back({m.name, m.status, m.online});
  return rows;
}

std::vector<RecentCallRowData> build_recent_call_rows(const std::vector<engine::RecentCall>& calls,
                                                      const LocalClock& clock) {
  std::vector<RecentCallRowData> rows;
  rows.reserve(calls.size());
  for (const auto& c : calls) {
    std::string title = c.name ? *c.name : c.number ? format_phone_number(*c.number) : std::string();
    std::string detail = c.seconds ? format_clock_duration(*c.seconds) : c.result.value_or("");
    rows.push_back({
        .call_id = c.callId,
        .title = std::move(title),
        .time = c.at ? format_event_time(*c.at, clock) : std::string(),
        .detail = std::move(detail),
        .inbound = c.direction == "INBOUND",
    });
  }
  return rows;
}

std::vector<SearchResultRowData> build_found_rows(const std::vector<engine::Found>& hits,
                                                  const LocalClock& clock) {
  std::vector<SearchResultRowData> rows;
  rows.reserve(hits.size());
  for (const auto& hit : hits) {
    const std::string display = format_phone_number(hit.number);
    const std::string count = hit.calls == 1 ? "1 call" : fmt::format("{} calls", hit.calls);
    const std::optional<std::string> time =
        hit.at ? std::optional(format_event_time(*hit.at, clock)) : std::nullopt;
    SearchResultRowData row;
    if (!hit.name) {
      row.title = display;
      if (time) row.subtitle = fmt::format("{} · {}", count, *time);
    } else if (hit.calls != 0 && time) {
      row.title = *hit.name;
      row.subtitle = fmt::format("{} · {} · {}", display, count, *time);
    } else {
      row.title = *hit.name;
      row.subtitle = hit.label ? fmt::format("{} · {}", display, *hit.label) : display;
    }
    row.action = hit.callId ? *hit.callId : "dial:" + hit.number;
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace talvenne::view
