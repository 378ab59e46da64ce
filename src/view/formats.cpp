/*
 * Turns numbers, times, durations and caller details into display text, and filters typed text.
 * The functions keep no state; waiting times go through format_clock_duration and caller titles
 * through format_phone_number, so the same value looks alike wherever it is shown.
 */
#include "view/formats.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <iterator>

#include "base/utf8.h"
#include "view/text.h"
#include "view/words.h"

namespace talvenne::view {

namespace {

// Compares against the ASCII range directly, so the result does not depend on the locale and bytes
// of multi-byte characters never match.
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string format_phone_number(std::string_view number) {
  // The search finds nothing in an empty or all-plus text; capping the position at the size keeps
  // substr from throwing. "++123456789012" becomes "+123 456 789 012".
  const auto digits = number.substr(std::min(number.find_first_not_of('+'), number.size()));
  if (number.empty() || number.front() != '+' || digits.size() != 12 ||
      !std::all_of(digits.begin(), digits.end(), is_ascii_digit)) {
    return std::string(number);
  }
  return fmt::format("+{} {} {} {}", digits.substr(0, 3), digits.substr(3, 3), digits.substr(6, 3),
                     digits.substr(9, 3));
}

std::string format_event_time(Instant at, const LocalClock& clock) {
  const QDateTime event = clock.local(at);
  const QDate today = clock.local(clock.now()).date();
  if (event.date() == today) {
    return fmt::format("{:02}:{:02}", event.time().hour(), event.time().minute());
  }
  // Calendar dates count, not elapsed hours: an event at 23:50 is "Yesterday" at 00:10. Later
  // dates fall through to day and month.
  if (event.date().addDays(1) == today) return "Yesterday";
  return fmt::format("{} {}", event.date().day(), words::month_abbreviation(event.date().month()));
}

// Seconds are dropped from an hour on: 3725 gives "1 h 2 min".
std::string format_talk_duration(std::int64_t s) {
  s = std::max<std::int64_t>(s, 0);
  if (s < 60) return fmt::format("{} s", s);
  if (s < 3600) return fmt::format("{} min {} s", s / 60, s % 60);
  return fmt::format("{} h {} min", s / 3600, (s % 3600) / 60);
}

// The leading unit is not padded: 65 gives "1:05" and 3725 gives "1:02:05".
std::string format_clock_duration(std::int64_t s) {
  s = std::max<std::int64_t>(s, 0);
  if (s < 3600) return fmt::format("{}:{:02}", s / 60, s % 60);
  return fmt::format("{}:{:02}:{:02}", s / 3600, (s % 3600) / 60, s % 60);
}

std::string format_waiting_time(Instant since, Instant now) {
  // duration_cast truncates toward zero, as the whole seconds of a wait are counted.
  return format_clock_duration(std::chrono::duration_cast<std::chrono::seconds>(now - since).count());
}

CallerTexts caller_display(std::string_view number, const std::optional<std::string>& name,
                           const std::optional<std::string>& label, const std::optional<std::string>& note) {
  CallerTexts texts;
  std::string display = format_phone_number(number);
  // An empty name counts as no name, so the title is never blank while there is a number to show.
  if (name && !name->empty()) {
    texts.title = *name;
    texts.number = std::move(display);
  } else {
    texts.title = std::move(display);
  }
  texts.label = label.value_or("");
  texts.note = note.value_or("");
  return texts;
}

std::string digits_only(std::string_view text) {
  std::string digits;
  std::copy_if(text.begin(), text.end(), std::back_inserter(digits), is_ascii_digit);
  return digits;
}

std::string keep_search_characters(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    // next() advances pos, which is what moves the loop on. Kept characters are appended as their
    // bytes, so accented letters survive; tabs and punctuation do not.
    const auto c = utf8::next(text, pos);
    if (c.code == U' ' || text::is_letter_or_number(c.code)) kept += c.bytes;
  }
  return kept;
}

}  // namespace talvenne::view
