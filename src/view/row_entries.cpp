#include "view/row_entries.h"

#include <cstdint>

namespace talvenne::view {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

int low_32_bits(std::int64_t value) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

template <typename Entry, typename Row, typename Convert>
std::vector<Entry> convert_all(const std::vector<Row>& rows, Convert convert) {
  std::vector<Entry> entries;
  entries.reserve(rows.size());
  for (const auto& row : rows) entries.push_back(convert(row));
  return entries;
}

}  // namespace

std::vector<ui::DepartmentEntry> to_department_entries(const std::vector<DepartmentRowData>& rows) {
  return convert_all<ui::DepartmentEntry>(rows, [](const DepartmentRowData& r) {
    return ui::DepartmentEntry{
        .name = qs(r.name),
        .waiting = low_32_bits(r.waiting),
        .waited = qs(r.waited),
        .callers = to_waiting_caller_entries(r.callers),
        .has_team = r.has_team,
        .team_line = qs(r.team_line),
        .team = to_team_mate_entries(r.team),
    };
  });
}

std::vector<ui::WaitingCallerEntry> to_waiting_caller_entries(const std::vector<WaitingCallerRowData>& rows) {
  return convert_all<ui::WaitingCallerEntry>(rows, [](const WaitingCallerRowData& r) {
    return ui::WaitingCallerEntry{qs(r.call_id), qs(r.caller), qs(r.waited), low_32_bits(r.position)};
  });
}

std::vector<ui::TeamMateEntry> to_team_mate_entries(const std::vector<TeamMateRowData>& rows) {
  return convert_all<ui::TeamMateEntry>(rows, [](const TeamMateRowData& r) {
    return ui::TeamMateEntry{qs(r.name), qs(r.status), r.online};
  });
}

std::vector<ui::RecentCallEntry> to_recent_call_entries(const std::vector<RecentCallRowData>& rows) {
  return convert_all<ui::RecentCallEntry>(rows, [](const RecentCallRowData& r) {
    return ui::RecentCallEntry{
        .call_id = qs(r.call_id), .title = qs(r.title), .detail = qs(r.detail), .time = qs(r.time),
        .inbound = r.inbound};
  });
}

std::vector<ui::SearchResultEntry> to_search_result_entries(const std::vector<SearchResultRowData>& rows) {
  return convert_all<ui::SearchResultEntry>(rows, [](const SearchResultRowData& r) {
    return ui::SearchResultEntry{qs(r.action), qs(r.title), qs(r.subtitle)};
  });
}

}  // namespace talvenne::view
