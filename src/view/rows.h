// The rows of the window's lists, made off the UI thread from the engine's records: plain
// records with every text already composed. The UI thread only copies them into its models.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/records.h"
#include "ui/row_fields.h"
#include "view/local_clock.h"

namespace talvenne::view {

// The rows as the view composes them; their fields and role names are ui/row_fields.h's.
struct ViewKinds {
  using Text = std::string;
  using Count = std::int64_t;
};
using WaitingCallerRowData = ui::WaitingCallerRow<ViewKinds>;
using TeamMateRowData = ui::TeamMateRow<ViewKinds>;
using DepartmentRowData = ui::DepartmentRow<ViewKinds>;
using RecentCallRowData = ui::RecentCallRow<ViewKinds>;
using SearchResultRowData = ui::SearchResultRow<ViewKinds>;

// One row per department, in order; every waiting time is measured to the one `now`.
std::vector<DepartmentRowData> build_department_rows(const std::vector<records::Department>& departments, Instant now);
std::vector<WaitingCallerRowData> build_waiting_caller_rows(const std::vector<records::WaitingCaller>& callers,
                                                            Instant now);
// "{first name} is {status word}" for each mate, in the order the engine sent them.
std::vector<std::string> team_presence_lines(const std::vector<records::Mate>& mates);
std::vector<TeamMateRowData> collect_team_mates(const std::optional<std::vector<records::Mate>>& mates);
std::vector<RecentCallRowData> build_recent_call_rows(const std::vector<records::RecentCall>& calls,
                                                      const LocalClock& clock);
std::vector<SearchResultRowData> build_found_rows(const std::vector<records::Found>& hits, const LocalClock& clock);

}  // namespace talvenne::view
