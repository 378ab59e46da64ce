// The desk header: every text and row the desk screen's header and lists show, composed off the
// UI thread from the loaded desk view.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "records/records.h"
#include "view/local_clock.h"
#include "view/rows.h"
#include "view/words.h"

namespace talvenne::view {

struct DeskHeader {
  std::string agent_name;
  std::string agent_status;
  std::string greeting;
  std::string date_text;
  std::string today_summary;
  std::string status_label;
  std::string queue_summary;
  std::string day_period;
  std::string status_hint;
  std::string status_action;
  std::optional<std::string> business;
  std::vector<records::Line> lines;  // only whether it is empty matters
  std::vector<DepartmentRowData> departments;
  std::vector<RecentCallRowData> recent;
  bool connected = false;
  bool allow_decline = true;
  bool allow_call_back = true;
  bool allow_dial_pad = true;

  // The day period and date the greeting and date text were made for.
  words::HeaderDay day() const { return {day_period, date_text}; }
};

// The whole header for a loaded view, with the clock read once for all its times.
DeskHeader make_desk_header(const records::DeskView& view, bool connected, const LocalClock& clock);

// "No calls answered yet today." and what follows it.
std::string today_summary(const records::Today& today, const records::Me& me);
// "{} waiting in {} · longest {}" for each department with callers waiting.
std::string queue_summary(const std::vector<DepartmentRowData>& departments);
// "Good morning, Ada." from the salutation of the period and the name's first word.
std::string greeting(std::string_view day_period, std::string_view name);

}  // namespace talvenne::view
