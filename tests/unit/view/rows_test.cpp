// The list rows made from the engine's records.
#include <gtest/gtest.h>

#include "desk_fixture.h"
#include "view/rows.h"

namespace talvenne::view {
namespace {

using test::instant;
using test::mate;
using test::stamp;

// Pins whole rows by value, so a new field in DepartmentRowData or a reworded text shows up here.
// The waited text is worked out from the fixture's fixed now, which keeps "2:05" and "0:30" the
// same on every run.
TEST(DepartmentRows, WaitedTeamAndCallersFromTheDepartment) {
  // The size check below has to be an ASSERT: the lines after it index rows[0] to rows[2], and
  // with fewer rows they would read past the end.
  const auto rows = build_department_rows(test::fixture_desk_view().departments, instant(test::fixture_now));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (DepartmentRowData{
                         .name = "Sales",
                         .waiting = 2,
                         .waited = "2:05",
                         .callers = {{"c-1", "+441 632 960 961", "2:05", 1}, {"c-2", "Grace Hopper", "0:30", 2}},
                         .has_team = true,
                         .team_line = "Alan is on a call · Joan is offline",
                         .team = {{"Alan Turing", "BUSY", true}, {"Joan Clarke", "AVAILABLE", false}},
                     }));
  // A present but empty team and an absent one read alike but for has_team.
  EXPECT_EQ(rows[1].team_line, "Only you take calls here.");
  // The team line is the same for an empty team and an absent one, so has_team is the one field
  // checked here that tells the two apart.
  EXPECT_TRUE(rows[1].has_team);
  EXPECT_TRUE(rows[1].team.empty());
  EXPECT_EQ(rows[2].team_line, "Only you take calls here.");
  EXPECT_FALSE(rows[2].has_team);
  // No oldestSince: no waited text, whatever the callers say.
  EXPECT_EQ(rows[1].waited, "");
  // The department's own wait comes from oldestSince and is not derived from its callers: this row
  // has no wait of its own while its first caller shows 1:10:00. That caller also shows the hours
  // part, which shorter waits such as 2:05 leave out.
  EXPECT_EQ(rows[2].waited, "");
  EXPECT_EQ(rows[2].callers[0].waited, "1:10:00");
}

// The start lies a minute after now, so the difference is -60 seconds. It is held at zero and must
// not come out as a negative time, as can happen when two clocks disagree.
TEST(DepartmentRows, AStartInTheFutureShowsNoWait) {
  records::Department d;
  d.name = "Sales";
  d.waiting = 1;
  d.oldestSince = stamp("2026-12-16T13:31:00Z");
  EXPECT_EQ(build_department_rows({d}, instant(test::fixture_now))[0].waited, "0:00");
}

// The fallback turns on whether a name is present, not on whether it has text: "b" has an empty
// name and stays empty, while "c" has none and shows its number. A number that can't be grouped,
// like "0161 496", stands as it came, and with neither name nor number the row says "Unknown".
TEST(WaitingCallerRows, NameThenNumberThenUnknown) {
  // One start for all five callers, sixty seconds before the fixture's now, hence "1:00" in each
  // row.
  const auto since = stamp("2026-12-16T13:29:00Z");
  const std::vector<records::WaitingCaller> callers = {
      {.callId = "a", .position = 1, .from = "+441632960961", .name = "Ada", .since = since},
      {.callId = "b", .position = 2, .from = "+441632960961", .name = "", .since = since},
      {.callId = "c", .position = 3, .from = "+441632960961", .name = std::nullopt, .since = since},
      {.callId = "d", .position = 4, .from = "0161 496", .name = std::nullopt, .since = since},
      {.callId = "", .position = 5, .from = std::nullopt, .name = std::nullopt, .since = since},
  };
  const auto rows = build_waiting_caller_rows(callers, instant(test::fixture_now));
  // In the order of the callers above; the loop pairs the two by index, so a caller added there
  // needs its text here and a new size below.
  const char* expected[] = {"Ada", "", "+441 632 960 961", "0161 496", "Unknown"};
  ASSERT_EQ(rows.size(), 5u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].caller, expected[i]) << i;
    // Positions run from 1 while the index runs from 0, so this also shows that the rows keep the
    // callers' order.
    EXPECT_EQ(rows[i].position, static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(rows[i].waited, "1:00");
  }
}

// The name is cut at the first white space after leading white space is skipped, and the status
// word follows the mate's online flag first, then the code. Joan is offline despite AVAILABLE
// because her flag is false; Tommy is offline because "busy" in lower case is not a known code.
TEST(TeamPresenceLines, FirstWordAndStatusWord) {
  const std::vector<records::Mate> mates = {
      mate("  Alan   Mathison Turing", "AVAILABLE", true),
      mate("Joan Clarke", "AVAILABLE", false),
      mate("Tommy Flowers", "busy", true),
      mate("李\u3000明", "WRAP_UP", true),    // ideographic space between the words
      mate("Max\u00a0Newman", "AWAY", true),  // no-break space is white space too
      mate("   ", "RINGING", true),           // no word: the whole name stands
      mate("", "OFFLINE", true),
  };
  // The blank name is kept whole: its three spaces and the one before "is" make the four at the
  // start of that line. The empty name leaves just the one space.
  const std::vector<std::string> expected = {"Alan is available", "Joan is offline", "Tommy is offline",
                                             "李 is wrapping up", "Max is away",     "    is on a call",
                                             " is offline"};
  EXPECT_EQ(team_presence_lines(mates), expected);
}

// Each call varies one or more fields to show which one wins. A length beats a result, so call 1
// reads "0:59" and not "ANSWERED"; the result is used when there is no length, as in call 3.
// Unlike a waiting caller, a call with neither name nor number has an empty title, not "Unknown".
TEST(RecentCallRows, TitleTimeDetailAndDirection) {
  // The clock gives both the present day and the local zone, an hour ahead of UTC in December:
  // 08:05Z reads "09:05".
  const auto clock = test::clock_at(test::fixture_now);
  using records::RecentCall;
  const std::vector<RecentCall> calls = {
      {.callId = "1",
       .direction = "INBOUND",
       .number = "+441632960961",
       .name = "Ada",
       .at = stamp("2026-12-16T08:05:00Z"),
       .seconds = 59,
       .result = "ANSWERED"},
      {.callId = "2",
       .direction = "inbound",
       .number = "+441632960961",
       .name = "",
       .at = stamp("2026-12-15T08:05:00Z"),
       .seconds = 3600,
       .result = std::nullopt},
      {.callId = "3",
       .direction = "OUTBOUND",
       .number = "+441632960961",
       .name = std::nullopt,
       .at = stamp("2026-12-01T08:05:00Z"),
       .seconds = std::nullopt,
       .result = "No answer"},
      {.callId = "4",
       .direction = "INBOUND",
       .number = std::nullopt,
       .name = std::nullopt,
       .at = std::nullopt,
       .seconds = std::nullopt,
       .result = std::nullopt},
      {.callId = "5",
       .direction = "INBOUND",
       .number = "12",
       .name = std::nullopt,
       .at = std::nullopt,
       .seconds = -30,
       .result = std::nullopt},
  };
  // The time text gets coarser with age: the hour for today, "Yesterday" for the day before, then
  // day and month. The last value is true for "INBOUND" exactly as written, so the lower-case
  // "inbound" of call 2 gives false.
  const std::vector<RecentCallRowData> expected = {
      {"1", "Ada", "0:59", "09:05", true},
      {"2", "", "1:00:00", "Yesterday", false},
      {"3", "+441 632 960 961", "No answer", "1 Dec", false},
      {"4", "", "", "", true},
      {"5", "12", "0:00", "", true},  // a negative length shows as none
  };
  EXPECT_EQ(build_recent_call_rows(calls, clock), expected);
}

// The arguments go to Found by position. Name, label and call id share one type, so swapping them
// would still compile and quietly test something else.
records::Found found(std::string number, std::optional<std::string> name, std::optional<std::string> label,
                     std::optional<std::string> call_id, std::optional<records::Timestamp> at, std::int64_t calls) {
  return {std::move(number), std::move(name), std::move(label), std::move(call_id), at, calls};
}

// The action is the call id when the hit has one, otherwise "dial:" and the raw number. A hit
// without a name needs a time to show its count, even a count of 0; one with a name needs both
// calls and a time, or it falls back to the number and its label, if any.
TEST(FoundRows, SubtitleByWhatTheHitHolds) {
  const auto clock = test::clock_at(test::fixture_now);
  // 10:00Z is 11:00 on the local clock, the time the expected subtitles show.
  const auto today = stamp("2026-12-16T10:00:00Z");
  struct Case {
    records::Found hit;
    SearchResultRowData expected;
  };
  const auto none = std::nullopt;
  const Case cases[] = {
      // No name, with a time: count and time.
      {found("+441632960961", none, none, "call-9", today, 1), {"call-9", "+441 632 960 961", "1 call · 11:00"}},
      // No name, no time: nothing under the number.
      {found("+441632960961", none, "Desk", none, none, 4), {"dial:+441632960961", "+441 632 960 961", ""}},
      // A name with calls and a time: all three.
      {found("+441632960961", "Ada", none, none, today, 3),
       {"dial:+441632960961", "Ada", "+441 632 960 961 · 3 calls · 11:00"}},
      // A name, no calls: the number and the label.
      {found("+441632960961", "Ada", "Mobile", none, today, 0),
       {"dial:+441632960961", "Ada", "+441 632 960 961 · Mobile"}},
      // A name, calls but no time, no label: the number alone.
      {found("+441632960961", "Ada", none, none, none, 2), {"dial:+441632960961", "Ada", "+441 632 960 961"}},
      // No name, no calls, a time: "0 calls"; the action keeps the raw number.
      {found("++44 1632", none, none, none, stamp("2026-12-15T10:00:00Z"), 0),
       {"dial:++44 1632", "++44 1632", "0 calls · Yesterday"}},
  };
  // Each hit is built on its own, so a failure names a single case by its subtitle.
  for (const auto& c : cases) {
    EXPECT_EQ(build_found_rows({c.hit}, clock), std::vector{c.expected}) << c.expected.subtitle;
  }
}

}  // namespace
}  // namespace talvenne::view
