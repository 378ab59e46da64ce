// The rows of the window's lists, made off the UI thread from the engine's records: plain
// records with every text already composed. The UI thread only copies them into its models.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/records.h"
#include "view/local_clock.h"

namespace talvenne::view {

struct WaitingCallerRowData {
  std::string call_id;
  std::string caller;
  std::int64_t position = 0;
  std::string waited;

  bool operator==(const WaitingCallerRowData&) const = default;
};

struct TeamMateRowData {
  std::string name;
  std::string status;
  bool online = false;

  bool operator==(const TeamMateRowData&) const = default;
};

struct DepartmentRowData {
  std::string name;
  std::string waited;
  std::vector<WaitingCallerRowData> callers;
  std::string team_line;
  std::vector<TeamMateRowData> team;
  std::int64_t waiting = 0;
  bool has_team = false;

  bool operator==(const DepartmentRowData&) const = default;
};

struct RecentCallRowData {
  std::string call_id;
  std::string title;
  std::string time;
  std::string detail;
  bool inbound = false;

  bool operator==(const RecentCallRowData&) const = default;
};

struct SearchResultRowData {
  std::string action;
  std::string title;
  std::string subtitle;

  bool operator==(const SearchResultRowData&) const = default;
};

// One row per department, in order; every waiting time is measured to the one `now`.
std::vector<DepartmentRowData> build_department_rows(const std::vector<engine::Department>& departments,
                                                     Instant now);
std::vector<WaitingCallerRowData> build_waiting_caller_rows(
    const std::vector<engine::WaitingCaller>& callers, Instant now);
// "{first name} is {status word}" for each mate, in the order the engine sent them.
std::vector<std::string> team_presence_lines(const std::vector<engine::Mate>& mates);
std::vector<TeamMateRowData> collect_team_mates(const std::optional<std::vector<engine::Mate>>& mates);
std::vector<RecentCallRowData> build_recent_call_rows(const std::vector<engine::RecentCall>& calls,
                                                      const LocalClock& clock);
std::vector<SearchResultRowData> build_found_rows(const std::vector<engine::Found>& hits,
                                                  const LocalClock& clock);

}  // namespace talvenne::view
