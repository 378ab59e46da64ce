// RFC 3339 date-times as the engine writes them, with its tolerances: "T", "t" or a blank between
// date and time, "UTC" for the offset in any case, and blanks before and after the offset.
#include <cctype>
#include <chrono>
#include <string>

#include "records/records.h"

namespace talvenne::records {
namespace {

// A cursor over the text. digits and expect return false and set the error on failure, so calls
// chained with || stop at the first problem and keep its message.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  bool at_end() const { return at_ >= text_.size(); }
  // The '\0' at the end matches none of the characters callers compare with, so they can test
  // peek() without asking at_end() first.
  char peek() const { return at_end() ? '\0' : text_[at_]; }
  // Has no bounds check: call it only after peek() has matched a real character.
  void advance() { ++at_; }

  // Exactly `count` digits.
  bool digits(int count, int& out, std::string& error) {
    out = 0;
    for (int i = 0; i < count; ++i) {
      if (at_end()) return fail(error, "premature end of input");
      char c = text_[at_];
      if (c < '0' || c > '9') return fail(error, "input contains invalid characters");
      out = out * 10 + (c - '0');
      ++at_;
    }
    return true;
  }
  bool expect(char wanted, std::string& error) {
    if (at_end()) return fail(error, "premature end of input");
    if (text_[at_] != wanted) return fail(error, "input contains invalid characters");
    ++at_;
    return true;
  }
  void skip_blanks() {
    while (!at_end() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) ++at_;
  }
  // The word must be given in lower case, as only the text is folded. The position moves only on a
  // full match, so a failed try leaves the text for the next branch.
  bool take_word_ignoring_case(std::string_view word) {
    if (text_.size() - at_ < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
      // The cast matters: std::tolower is undefined for negative char values.
      if (std::tolower(static_cast<unsigned char>(text_[at_ + i])) != word[i]) return false;
    }
    at_ += word.size();
    return true;
  }

 private:
  static bool fail(std::string& error, const char* message) {
    error = message;
    return false;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

// Reads strictly left to right and checks the ranges of date and time last, so month 13 followed
// by a wrong separator reports the separator. The offset is required; 12:00:00.5+02:00 gives
// 10:00:00.500000 UTC.
Result<Timestamp, std::string> parse_timestamp(std::string_view text) {
  using namespace std::chrono;
  Scanner in(text);
  std::string error;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!in.digits(4, year, error) || !in.expect('-', error) || !in.digits(2, month, error) || !in.expect('-', error) ||
      !in.digits(2, day, error))
    return error;
  // Tested before the separator so that a bare date reports a premature end, not invalid
  // characters.
  if (in.at_end()) return std::string("premature end of input");
  if (char sep = in.peek(); sep == 'T' || sep == 't' || sep == ' ') {
    in.advance();
  } else {
    return std::string("input contains invalid characters");
  }
  if (!in.digits(2, hour, error) || !in.expect(':', error) || !in.digits(2, minute, error) || !in.expect(':', error) ||
      !in.digits(2, second, error))
    return error;
  std::int64_t micros = 0;
  if (in.peek() == '.') {
    in.advance();
    int count = 0;
    while (!in.at_end() && in.peek() >= '0' && in.peek() <= '9') {
      // Digits past the microsecond are dropped.
      if (count < 6) micros = micros * 10 + (in.peek() - '0');
      ++count;
      in.advance();
    }
    if (count == 0) return std::string(in.at_end() ? "premature end of input" : "input contains invalid characters");
    // Scales a short fraction up to microseconds: ".5" gives 5 with count 1, and five more steps
    // make it 500000. With six or more digits the loop does not run.
    for (int i = count; i < 6; ++i) micros *= 10;
  }
  in.skip_blanks();
  if (in.at_end()) return std::string("premature end of input");
  int offset_seconds = 0;
  if (in.peek() == 'Z' || in.peek() == 'z') {
    in.advance();
  } else if (in.take_word_ignoring_case("utc")) {
  } else if (in.peek() == '+' || in.peek() == '-') {
    const int sign = in.peek() == '-' ? -1 : 1;
    in.advance();
    int offset_hours = 0, offset_minutes = 0;
    if (!in.digits(2, offset_hours, error) || !in.expect(':', error) || !in.digits(2, offset_minutes, error))
      return error;
    // Within one day either way.
    if (offset_hours > 23 || offset_minutes > 59) return std::string("input is out of range");
    // "-05:30" gives -(5 * 3600 + 30 * 60) = -19800.
    offset_seconds = sign * (offset_hours * 3600 + offset_minutes * 60);
  } else {
    return std::string("input contains invalid characters");
  }
  in.skip_blanks();
  if (!in.at_end()) return std::string("trailing input");

  // ok() below also rejects days the month does not have, leap years included.
  const year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                            std::chrono::day(static_cast<unsigned>(day))};
  // A leap second (:60) is allowed and runs into the next second.
  if (!date.ok() || hour > 23 || minute > 59 || second > 60) return std::string("input is out of range");
  // Subtracting the offset turns local time into UTC and may change the day: 00:30 at +02:00 is
  // 22:30 the day before.
  auto point = sys_days(date) + hours(hour) + minutes(minute) + seconds(second) - seconds(offset_seconds);
  return Timestamp(duration_cast<microseconds>(point.time_since_epoch()) + microseconds(micros));
}

}  // namespace talvenne::records
