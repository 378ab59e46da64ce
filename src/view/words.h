// The fixed words of the desk: English day and month names, day periods and their salutations,
// and what each agent status code is called.
#pragma once

#include <string>
#include <string_view>

#include "view/local_clock.h"

namespace talvenne::view::words {

std::string_view month_abbreviation(int month);  // 1..12: "Jan".."Dec"
std::string_view month_name(int month);          // 1..12: "January".."December"
std::string_view weekday_name(int day_of_week);  // 1..7, Monday first

// "morning" from 05:00 to 11:59:59, "afternoon" from 12:00 to 16:59:59, else "evening".
std::string_view day_period(int seconds_since_midnight);
// "Good morning", "Good afternoon" or "Good evening".
std::string_view salutation(std::string_view day_period);
// "%A %-d %B" of a date: "Wednesday 16 December".
std::string long_date(const QDate& date);

// The day a desk header was made for. The greeting and date of a header stay true while the day
// period and the date are unchanged, so a desk without other changes rebuilds only when this moves.
struct HeaderDay {
  std::string day_period;
  std::string date_text;

  bool operator==(const HeaderDay&) const = default;
};
HeaderDay header_day(const LocalClock& clock);

// The desk's status texts for the agent.
struct StatusTexts {
  std::string_view label;
  std::string_view hint;
  std::string_view action;
};
StatusTexts status_texts(bool online, std::string_view status);

// How a team mate's status reads in a presence line: "available", "on a call", ...
std::string_view mate_status_word(bool online, std::string_view status);

}  // namespace talvenne::view::words
