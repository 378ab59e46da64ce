// The display formats: how phone numbers, times, durations and call parties are shown, and the
// filters applied to typed text. Pure functions of their input and the local clock; they run off
// the UI thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "view/local_clock.h"

namespace talvenne::view {

// "+{} {} {} {}" for a "+" followed by 12 ASCII digits (extra leading "+" dropped); otherwise the
// text as it came.
std::string format_phone_number(std::string_view number);

// "%H:%M" for an event today, "Yesterday" for one the day before, else "%-d %b" (English).
std::string format_event_time(Instant at, const LocalClock& clock);

// "{} s", "{} min {} s" or "{} h {} min"; a negative duration shows as "0 s".
std::string format_talk_duration(std::int64_t seconds);

// "m:ss" under an hour, "h:mm:ss" from an hour on; a negative duration shows as "0:00".
std::string format_clock_duration(std::int64_t seconds);

// How long someone has waited from `since` to `now`, as format_clock_duration shows it; a start
// in the future counts as no wait.
std::string format_waiting_time(Instant since, Instant now);

// The four texts of a call party, as the call screens show them.
struct CallerTexts {
  std::string title;   // the name when known, else the number in display form
  std::string number;  // the number in display form when the title is a name, else empty
  std::string label;
  std::string note;

  bool operator==(const CallerTexts&) const = default;
};

CallerTexts caller_display(std::string_view number, const std::optional<std::string>& name,
                           const std::optional<std::string>& label, const std::optional<std::string>& note);

// The ASCII digits of a text, in order.
std::string digits_only(std::string_view text);

// Letters and numbers of any script and the plain space, in order; everything else dropped.
std::string keep_search_characters(std::string_view text);

}  // namespace talvenne::view
