// The row records as the window's models hold them. The entries are plain values, so they are
// made on the posting side too and the UI thread only hands them to its models.
#pragma once

#include <vector>

#include "ui/row_models.h"
#include "view/rows.h"

namespace talvenne::view {

// Texts copied field by field; counts keep their low 32 bits.
std::vector<ui::DepartmentEntry> to_department_entries(const std::vector<DepartmentRowData>& rows);
std::vector<ui::WaitingCallerEntry> to_waiting_caller_entries(const std::vector<WaitingCallerRowData>& rows);
std::vector<ui::TeamMateEntry> to_team_mate_entries(const std::vector<TeamMateRowData>& rows);
std::vector<ui::RecentCallEntry> to_recent_call_entries(const std::vector<RecentCallRowData>& rows);
std::vector<ui::SearchResultEntry> to_search_result_entries(const std::vector<SearchResultRowData>& rows);

}  // namespace talvenne::view
