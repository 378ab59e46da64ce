/*
 * Turns clock readings, calendar numbers and status codes into the English text the desk shows.
 * header_day takes one reading of the clock and splits it: the seconds since midnight go to
 * day_period, the date to long_date, which joins weekday, day and month. Numbers outside a name
 * table give empty text and codes that are not listed get a fallback wording, so no caller is told
 * of bad input.
 */
#include "view/words.h"

#include <fmt/format.h>

#include <array>

namespace talvenne::view::words {

namespace {

constexpr std::array<std::string_view, 12> months = {"January",   "February", "March",    "April",
                                                     "May",       "June",     "July",     "August",
                                                     "September", "October",  "November", "December"};
constexpr std::array<std::string_view, 7> weekdays = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                      "Friday", "Saturday", "Sunday"};

}  // namespace

// Month 13 gives an empty name, and substr(0, 3) of an empty view is empty too, not an exception.
std::string_view month_abbreviation(int month) { return month_name(month).substr(0, 3); }

std::string_view month_name(int month) { return month >= 1 && month <= 12 ? months[month - 1] : std::string_view{}; }

std::string_view weekday_name(int day_of_week) {
  return day_of_week >= 1 && day_of_week <= 7 ? weekdays[day_of_week - 1] : std::string_view{};
}

// Seconds from 0 to 17999 also fall through to evening, so 02:00, which is 7200, is evening.
std::string_view day_period(int t) {
  if (t >= 18000 && t <= 43199) return "morning";
  if (t >= 43200 && t <= 61199) return "afternoon";
  return "evening";
}

std::string_view salutation(std::string_view period) {
  if (period == "morning") return "Good morning";
  if (period == "afternoon") return "Good afternoon";
  return "Good evening";
}

std::string long_date(const QDate& date) {
  return fmt::format("{} {} {}", weekday_name(date.dayOfWeek()), date.day(), month_name(date.month()));
}

HeaderDay header_day(const LocalClock& clock) {
  const QDateTime now = clock.local(clock.now());
  // Wall-clock seconds, so a daylight-saving day still turns at 05:00, 12:00 and 17:00.
  const QTime time = now.time();
  // 17:00:00 gives 61200, one past the last afternoon second.
  const int t = time.hour() * 3600 + time.minute() * 60 + time.second();
  return {std::string(day_period(t)), long_date(now.date())};
}

// `online` being false outranks the status code. An unlisted code gets the OFFLINE label but
// neither its hint nor its action.
StatusTexts status_texts(bool online, std::string_view status) {
  if (!online) return {"Connecting", "", ""};
  if (status == "AVAILABLE") return {"Available", "", ""};
  if (status == "AWAY") return {"Away", "You're away, calls won't ring here.", "I'm back"};
  if (status == "BUSY") return {"On a call", "", ""};
  if (status == "RINGING") return {"Ringing", "", ""};
  if (status == "WRAP_UP") return {"Wrapping up", "Wrapping up the last call.", "I'm ready"};
  if (status == "OFFLINE") return {"Offline", "You're offline, calls won't ring here.", "I'm back"};
  return {"Offline", "", ""};
}

std::string_view mate_status_word(bool online, std::string_view status) {
  if (!online) return "offline";
  if (status == "AVAILABLE") return "available";
  if (status == "AWAY") return "away";
  if (status == "BUSY" || status == "RINGING") return "on a call";
  if (status == "WRAP_UP") return "wrapping up";
  return "offline";
}

}  // namespace talvenne::view::words
