// The desk's fixed words: day periods, dates and status texts.
#include <gtest/gtest.h>

#include <string>

#include "clock_fixture.h"
#include "view/words.h"

namespace talvenne::view::words {
namespace {

using test::clock_at;

// The pairs sit one second either side of each turn. Morning runs from 05:00 up to noon, afternoon
// up to 17:00, and evening takes the rest, including the small hours after midnight. The +01:00
// offset is the local one in December, so the hours written are the hours tested.
TEST(HeaderDay, DayPeriodTurnsAtFiveNoonAndFive) {
  const std::pair<const char*, const char*> cases[] = {
      {"2026-12-16T04:59:59+01:00", "evening"},   {"2026-12-16T05:00:00+01:00", "morning"},
      {"2026-12-16T11:59:59+01:00", "morning"},   {"2026-12-16T12:00:00+01:00", "afternoon"},
      {"2026-12-16T16:59:59+01:00", "afternoon"}, {"2026-12-16T17:00:00+01:00", "evening"},
      {"2026-12-16T00:00:00+01:00", "evening"},   {"2026-12-16T23:59:59+01:00", "evening"},
  };
  for (const auto& [at, period] : cases) {
    EXPECT_EQ(header_day(clock_at(at)).day_period, period) << at;
  }
  // These inputs are the same three words header_day gives as day_period, so the two must be
  // changed together.
  EXPECT_EQ(salutation("morning"), "Good morning");
  EXPECT_EQ(salutation("afternoon"), "Good afternoon");
  EXPECT_EQ(salutation("evening"), "Good evening");
}

TEST(HeaderDay, PeriodFollowsTheWallClockOnADaylightSavingDay) {
  // 05:00 CEST on the day clocks went forward is only four hours after midnight.
  EXPECT_EQ(header_day(clock_at("2026-03-29T02:59:59Z")).day_period, "evening");
  // That night the clocks jump from 02:00 to 03:00, so 03:00Z reads 05:00 locally with four hours
  // gone since midnight. Counting elapsed hours would give 4 and still say "evening"; reading the
  // wall clock gives "morning".
  EXPECT_EQ(header_day(clock_at("2026-03-29T03:00:00Z")).day_period, "morning");
}

// The date is taken after converting to local time: 23:30Z is 00:30 the next day. The day number
// has no leading zero, as "4 January" shows.
TEST(HeaderDay, DateIsTheLocalDateInEnglish) {
  const std::pair<const char*, const char*> cases[] = {
      {"2026-12-16T13:30:00Z", "Wednesday 16 December"},
      {"2026-12-16T23:30:00Z", "Thursday 17 December"},  // already tomorrow in Berlin
      {"2027-01-04T09:00:00Z", "Monday 4 January"},
      {"2026-05-03T09:00:00Z", "Sunday 3 May"},
      {"2026-02-28T09:00:00Z", "Saturday 28 February"},
  };
  for (const auto& [at, text] : cases) EXPECT_EQ(header_day(clock_at(at)).date_text, text) << at;
}

// Compares whole results: two times in the same period of the same date must be equal, so a caller
// can tell by comparison whether the header needs new text.
TEST(HeaderDay, ChangesOnlyWithThePeriodOrTheDate) {
  const auto morning = header_day(clock_at("2026-12-16T09:00:00+01:00"));
  EXPECT_EQ(morning, header_day(clock_at("2026-12-16T11:59:59+01:00")));
  EXPECT_NE(morning, header_day(clock_at("2026-12-16T12:00:00+01:00")));
  // Evening all the way, but the date turns at midnight.
  EXPECT_NE(header_day(clock_at("2026-12-16T23:59:59+01:00")), header_day(clock_at("2026-12-17T00:00:00+01:00")));
}

TEST(StatusTexts, LabelHintAndActionPerStatus) {
  struct Case {
    bool online;
    const char* status;
    const char* label;
    const char* hint;
    const char* action;
  };
  const Case cases[] = {
      {false, "AVAILABLE", "Connecting", "", ""},
      {false, "AWAY", "Connecting", "", ""},
      {true, "AVAILABLE", "Available", "", ""},
      {true, "AWAY", "Away", "You're away, calls won't ring here.", "I'm back"},
      {true, "BUSY", "On a call", "", ""},
      {true, "RINGING", "Ringing", "", ""},
      {true, "WRAP_UP", "Wrapping up", "Wrapping up the last call.", "I'm ready"},
      {true, "OFFLINE", "Offline", "You're offline, calls won't ring here.", "I'm back"},
      {true, "available", "Offline", "", ""},
      {true, "ON_BREAK", "Offline", "", ""},
      {true, "", "Offline", "", ""},
  };
  for (const auto& c : cases) {
    const auto texts = status_texts(c.online, c.status);
    EXPECT_EQ(texts.label, c.label) << c.online << ' ' << c.status;
    EXPECT_EQ(texts.hint, c.hint) << c.online << ' ' << c.status;
    EXPECT_EQ(texts.action, c.action) << c.online << ' ' << c.status;
  }
}

// The words for a mate differ from the agent's own label in one case: RINGING reads "on a call"
// here and "Ringing" in status_texts. A mate who isn't online is "offline" whatever the code says.
TEST(MateStatusWord, OfflineUnlessOnlineWithAKnownCode) {
  const std::tuple<bool, const char*, const char*> cases[] = {
      {true, "AVAILABLE", "available"}, {true, "AWAY", "away"},           {true, "BUSY", "on a call"},
      {true, "RINGING", "on a call"},   {true, "WRAP_UP", "wrapping up"}, {true, "OFFLINE", "offline"},
      {true, "busy", "offline"},        {false, "AVAILABLE", "offline"},
  };
  for (const auto& [online, status, word] : cases) {
    EXPECT_EQ(mate_status_word(online, status), word) << online << ' ' << status;
  }
}

}  // namespace
}  // namespace talvenne::view::words
