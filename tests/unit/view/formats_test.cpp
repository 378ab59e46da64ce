// The display formats, case by case.
#include <gtest/gtest.h>

#include <string>

#include "clock_fixture.h"
#include "view/formats.h"

namespace talvenne::view {
namespace {

using test::clock_at;
using test::instant;

// One row of a table test: the text handed in and the exact text expected back. Both are byte
// strings, so a row can also hold malformed UTF-8. The event time test puts an ISO instant in the
// input.
struct TextCase {
  std::string input;
  std::string expected;
};

// Several leading plus signs shrink to one, and exactly twelve ASCII digits after them are split
// into threes. Anything else comes back byte for byte, so a number in an unexpected form is still
// shown as it arrived.
TEST(FormatPhoneNumber, GroupsOnlyAPlusWithTwelveDigits) {
  const TextCase cases[] = {
      {"+441632960961", "+441 632 960 961"},
      {"++441632960961", "+441 632 960 961"},
      {"+++441632960961", "+441 632 960 961"},
      {"+44163296096", "+44163296096"},      // 11 digits
      {"+4416329609612", "+4416329609612"},  // 13 digits
      {"+441 632960961", "+441 632960961"},  // a blank inside
      {"+44163296096a", "+44163296096a"},
      {"+44163296096\xd9\xa1", "+44163296096\xd9\xa1"},  // an Arabic-Indic digit is no digit
      {"441632960961", "441632960961"},                  // no plus sign
      {"+", "+"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(format_phone_number(c.input), c.expected) << c.input;
}

TEST(FormatEventTime, TodayYesterdayAndOlderInLocalTime) {
  // Wednesday 16 December 2026, 14:30 in Berlin (UTC+1).
  const auto clock = clock_at("2026-12-16T13:30:00Z");
  // The choice is made by calendar day in the clock's zone, not by hours elapsed: 23:00Z on the
  // 15th is already the 16th in Berlin and gets a time, while 22:59Z is one minute earlier and
  // reads "Yesterday". A later day gets its date, and no year is shown even for 2025.
  const TextCase cases[] = {
      {"2026-12-16T13:29:00Z", "14:29"},     {"2026-12-15T23:00:00Z", "00:00"},  // local midnight today
      {"2026-12-15T23:30:00Z", "00:30"},                                         // yesterday in UTC, today here
      {"2026-12-15T22:59:00Z", "Yesterday"},                                     // 23:59 yesterday
      {"2026-12-14T23:00:00Z", "Yesterday"},                                     // 00:00 yesterday
      {"2026-12-14T22:59:59Z", "14 Dec"},                                        // two days ago
      {"2026-12-16T23:30:00Z", "17 Dec"},                                        // tomorrow here, still today in UTC
      {"2026-12-17T09:00:00Z", "17 Dec"},    {"2025-01-03T09:00:00Z", "3 Jan"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_event_time(instant(c.input.c_str()), clock), c.expected) << c.input;
  }
}

TEST(FormatEventTime, UsesTheOffsetOfTheEventsOwnInstant) {
  // The day clocks go forward in Berlin: 02:00 CET becomes 03:00 CEST (01:00Z).
  const auto clock = clock_at("2026-03-29T10:00:00Z");
  // At the clock's own instant Berlin is at UTC+2, which would turn this 00:30Z into 02:30, a
  // local time that does not exist on that day. The event's own offset is still UTC+1.
  EXPECT_EQ(format_event_time(instant("2026-03-29T00:30:00Z"), clock), "01:30");
  EXPECT_EQ(format_event_time(instant("2026-03-29T01:30:00Z"), clock), "03:30");
  // 22:59Z is 23:59 on the 28th at UTC+1. With the later offset it would fall on the 29th and read
  // as a time of today.
  EXPECT_EQ(format_event_time(instant("2026-03-28T22:59:00Z"), clock), "Yesterday");
}

TEST(FormatEventTime, YesterdayAcrossMonthAndYearEnds) {
  // 2026 is no leap year, so the day before 1 March is 28 February.
  EXPECT_EQ(format_event_time(instant("2026-02-28T22:00:00Z"), clock_at("2026-03-01T08:00:00Z")), "Yesterday");
  EXPECT_EQ(format_event_time(instant("2026-12-31T12:00:00Z"), clock_at("2027-01-01T08:00:00Z")), "Yesterday");
  // Two days back across the year's end is a date again, not "Yesterday".
  EXPECT_EQ(format_event_time(instant("2026-12-30T12:00:00Z"), clock_at("2027-01-01T08:00:00Z")), "30 Dec");
}

// These years fit a 64-bit count of milliseconds but not one of nanoseconds, which reaches only
// about 292 years either side of 1970. Noon keeps the local date equal to the UTC date in Berlin.
TEST(FormatEventTime, FarYearsFromTheEngineStillRead) {
  const auto clock = clock_at("2026-12-16T13:30:00Z");
  EXPECT_EQ(format_event_time(instant("9999-12-31T12:00:00Z"), clock), "31 Dec");
  EXPECT_EQ(format_event_time(instant("0001-01-01T12:00:00Z"), clock), "1 Jan");
  EXPECT_EQ(format_waiting_time(instant("0001-01-01T00:00:00Z"), instant("0001-01-01T01:02:05Z")), "1:02:05");
  // A start thousands of years after now gives zero, not a negative or wrapped time.
  EXPECT_EQ(format_waiting_time(instant("9999-12-31T00:00:00Z"), instant("2026-12-16T13:30:00Z")), "0:00");
}

TEST(FormatEventTime, AllMonthAbbreviationsAreEnglish) {
  const char* names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // The clock stands in 2030 and the events in 2029, so none is today or yesterday and each takes
  // the date form.
  const auto clock = clock_at("2030-06-15T12:00:00Z", "UTC");
  for (int month = 1; month <= 12; ++month) {
    // ISO needs a two-digit month, so 3 becomes "2029-03-05T12:00:00Z"; the expected day has no
    // leading zero, as in "5 Mar".
    const std::string iso = "2029-" + std::string(month < 10 ? "0" : "") + std::to_string(month) + "-05T12:00:00Z";
    EXPECT_EQ(format_event_time(instant(iso.c_str()), clock), std::string("5 ") + names[month - 1]);
  }
}

TEST(FormatTalkDuration, SecondsMinutesHours) {
  // The unit changes at 60 and at 3600, so the values on both sides are listed. 7325 is 2 * 3600 +
  // 2 * 60 + 5, and the 5 s are dropped. INT64_MIN has no positive counterpart in 64 bits, so
  // turning the sign round before the check would overflow.
  const std::pair<std::int64_t, std::string> cases[] = {
      {0, "0 s"},          {59, "59 s"},        {60, "1 min 0 s"}, {75, "1 min 15 s"}, {3599, "59 min 59 s"},
      {3600, "1 h 0 min"}, {7325, "2 h 2 min"}, {-5, "0 s"},       {INT64_MIN, "0 s"},
  };
  for (const auto& [s, expected] : cases) EXPECT_EQ(format_talk_duration(s), expected) << s;
}

TEST(FormatWaitingTime, MinutesThenHoursAndNeverNegative) {
  const auto now = instant("2026-12-16T13:30:00Z");
  // Hours do not wrap at a day: 90061 is 25 * 3600 + 60 + 1 and reads "25:01:01". The hour part
  // appears only from 3600 on, and from then the minutes have two digits.
  const std::pair<std::int64_t, std::string> cases[] = {
      {0, "0:00"},       {59, "0:59"},      {60, "1:00"},        {75, "1:15"}, {3599, "59:59"},
      {3600, "1:00:00"}, {3725, "1:02:05"}, {90061, "25:01:01"}, {-1, "0:00"}, {-3600, "0:00"},
  };
  for (const auto& [s, expected] : cases) {
    // The start is s seconds before now, so a negative s puts it in the future, as when two clocks
    // disagree.
    EXPECT_EQ(format_waiting_time(now - std::chrono::seconds(s), now), expected) << s;
  }
  // Parts of a second are cut off, not rounded.
  EXPECT_EQ(format_waiting_time(now - std::chrono::milliseconds(59999), now), "0:59");
  // A start less than a second ahead also reads as zero, with no minus sign.
  EXPECT_EQ(format_waiting_time(now + std::chrono::milliseconds(999), now), "0:00");
}

// The same layout as a waiting time, but made from a count of seconds; a negative length reads as
// zero.
TEST(FormatClockDuration, RecentCallLengths) {
  EXPECT_EQ(format_clock_duration(59), "0:59");
  EXPECT_EQ(format_clock_duration(3600), "1:00:00");
  EXPECT_EQ(format_clock_duration(-20), "0:00");
}

TEST(CallerDisplay, NameFirstThenNumber) {
  // The fields are title, number, label and note, and absent ones become empty texts. An empty
  // name counts as no name: the number then moves up to the title and its own field stays empty,
  // so it is not shown twice.
  EXPECT_EQ(caller_display("+441632960961", std::string("Ada Byron"), std::string("VIP"), std::string("second call")),
            (CallerTexts{"Ada Byron", "+441 632 960 961", "VIP", "second call"}));
  EXPECT_EQ(caller_display("+441632960961", std::string(""), std::nullopt, std::nullopt),
            (CallerTexts{"+441 632 960 961", "", "", ""}));
  EXPECT_EQ(caller_display("0161 496 0000", std::nullopt, std::string("Sales"), std::nullopt),
            (CallerTexts{"0161 496 0000", "", "Sales", ""}));
}

TEST(DigitsOnly, KeepsAsciiDigitsAlone) {
  // Digits of other scripts are dropped, not converted to their ASCII values.
  const TextCase cases[] = {
      {"123 456", "123456"},
      {"12-34-56", "123456"},
      {"\xef\xbc\x91\xef\xbc\x92\xef\xbc\x93", ""},  // full-width 123
      {"\xd9\xa1\xd9\xa2\xd9\xa3", ""},              // Arabic-Indic 123
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(digits_only(c.input), c.expected) << c.input;
}

TEST(KeepSearchCharacters, LettersAndNumbersOfAnyScriptAndPlainSpaces) {
  // Dropped characters leave no gap, so "O'Brien-Smith" becomes "OBrienSmith", while plain spaces
  // stay even at the start, as in " ok". Some literals are split in two because a hex escape takes
  // every hex digit that follows: without the split, "\xa0" would swallow the "c" after it.
  const TextCase cases[] = {
      {"Zoë O'Brien-Smith", "Zoë OBrienSmith"},
      {"+44 (0)161 496", "44 0161 496"},
      {"Ærøskøbing Ålesund", "Ærøskøbing Ålesund"},
      {"Дмитрий Петров", "Дмитрий Петров"},
      {"東京 大阪", "東京 大阪"},
      {"नमिता देवी", "नमिता देवी"},  // vowel signs are alphabetic marks
      {"محمد ١٢٣", "محمد ١٢٣"},    // Arabic letters and Arabic-Indic digits
      {"Ⅻ ½ ²", "Ⅻ ½ ²"},          // numbers Nl and No
      // New in Unicode 15: a CJK Extension H ideograph, a Kawi digit, a Nag Mundari letter.
      {"\U00031350 \U00011F50\U0001E4D0", "\U00031350 \U00011F50\U0001E4D0"},
      {"a\tb\xc2\xa0"
       "c",
       "abc"},  // tab and no-break space are not the plain space
      {"x@y.com #1!", "xycom 1"},
      {"😀 ok", " ok"},
      {"bad\xff\xfe"
       "byte\xc3",
       "badbyte"},  // malformed UTF-8 dropped
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(keep_search_characters(c.input), c.expected) << c.input;
}

}  // namespace
}  // namespace talvenne::view
