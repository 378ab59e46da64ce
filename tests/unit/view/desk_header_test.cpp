// The desk header made from a whole desk view.
#include <gtest/gtest.h>

#include "desk_fixture.h"
#include "view/desk_header.h"

namespace talvenne::view {
namespace {

// Follows one desk view through to every text, so a changed format shows up here as well as in its
// own test.
TEST(MakeDeskHeader, TextsAndRowsOfTheFixtureDesk) {
  const auto view = test::fixture_desk_view();
  const DeskHeader h = make_desk_header(view, true, test::clock_at(test::fixture_now));
  EXPECT_EQ(h.agent_name, "Ada Lovelace");
  EXPECT_EQ(h.agent_status, "AVAILABLE");
  EXPECT_EQ(h.business, "Northwind Care");
  // 13:30Z is 14:30 in Berlin, hence afternoon; only the first word of the agent's name is used.
  EXPECT_EQ(h.greeting, "Good afternoon, Ada.");
  EXPECT_EQ(h.day_period, "afternoon");
  EXPECT_EQ(h.date_text, "Wednesday 16 December");
  // The fixture's declined count is 0, and a zero count of declined calls adds no words.
  EXPECT_EQ(h.today_summary, "3 calls answered so far, 12 min 34 s on the phone. 1 missed.");
  EXPECT_EQ(h.status_label, "Available");
  // An available agent gets a label alone; hint and action stay empty.
  EXPECT_EQ(h.status_hint, "");
  EXPECT_EQ(h.status_action, "");
  // Billing has a caller but no start time: no "longest" for it.
  EXPECT_EQ(h.queue_summary, "2 waiting in Sales · longest 2:05   ·   1 waiting in Billing");
  EXPECT_TRUE(h.connected);
  EXPECT_FALSE(h.allow_decline);
  EXPECT_TRUE(h.allow_call_back);
  EXPECT_TRUE(h.allow_dial_pad);
  EXPECT_EQ(h.lines.size(), 1u);
  ASSERT_EQ(h.departments.size(), 3u);
  // 13:30:00 less 13:27:55 is 125 s, shown as 2:05.
  EXPECT_EQ(h.departments[0].waited, "2:05");
  EXPECT_EQ(h.departments[0].callers[1].waited, "0:30");
  // The first call has no name, so its formatted number stands in, and its 125 s read as "2:05".
  // The second has no length and shows its result instead. The last field is true for INBOUND and
  // false for OUTBOUND. 08:05Z is 09:05 in Berlin.
  EXPECT_EQ(h.recent, (std::vector<RecentCallRowData>{{"r-1", "+441 632 960 961", "2:05", "09:05", true},
                                                      {"r-2", "Grace Hopper", "No answer", "Yesterday", false}}));
  EXPECT_EQ(h.day(), (words::HeaderDay{"afternoon", "Wednesday 16 December"}));
}

// Starts from the full fixture and takes away the name, the link, the counts and the business, to
// see what each text falls back to.
TEST(MakeDeskHeader, OfflineAgentAndNoOneWaiting) {
  auto view = test::fixture_desk_view();
  // A name of blanks alone must greet like a missing one.
  view.agent = {.name = "   ", .status = "AWAY", .online = false};
  for (auto& d : view.departments) d.waiting = 0;  // callers listed but none counted
  view.business.reset();
  // 04:30Z is 05:30 in Berlin, which already counts as morning.
  const DeskHeader h = make_desk_header(view, false, test::clock_at("2026-12-16T04:30:00Z"));
  EXPECT_EQ(h.greeting, "Good morning, there.");
  // The status is AWAY, yet the label reads "Connecting" and no away hint or action is given.
  EXPECT_EQ(h.status_label, "Connecting");
  EXPECT_EQ(h.status_hint, "");
  EXPECT_EQ(h.status_action, "");
  EXPECT_EQ(h.today_summary, "3 calls answered so far, 12 min 34 s on the phone. 1 missed.");
  EXPECT_EQ(h.queue_summary, "");
  EXPECT_EQ(h.business, std::nullopt);
  EXPECT_FALSE(h.connected);
}

TEST(Greeting, SalutationAndFirstName) {
  EXPECT_EQ(greeting("morning", "Ada Lovelace"), "Good morning, Ada.");
  // Leading blanks are skipped and a tab ends the first name just as a space does.
  EXPECT_EQ(greeting("evening", "  Grace\tHopper"), "Good evening, Grace.");
  EXPECT_EQ(greeting("afternoon", ""), "Good afternoon, there.");
  // U+3000 is the ideographic space, so blanks outside ASCII count as blanks too.
  EXPECT_EQ(greeting("evening", " \u3000 "), "Good evening, there.");
}

TEST(TodaySummary, AnsweredMissedDeclinedAndStatus) {
  struct Case {
    records::Today today;
    records::Me me;
    const char* expected;
  };
  const records::Me available{"Ada", "AVAILABLE", true};
  // The numbers stand for answered, missed, declined and seconds talked. 7325 s is 2 h 2 min 5 s,
  // and the seconds are dropped once there are hours. "Nothing missed" needs at least one answered
  // call: with 0 or -1 answered it is left out. The sentence about the status needs an agent who
  // is online and the exact upper-case word, so "away" adds nothing.
  const Case cases[] = {
      {{0, 0, 0, 0}, available, "No calls answered yet today."},
      {{1, 0, 0, 75}, available, "1 call answered so far, 1 min 15 s on the phone. Nothing missed."},
      {{0, 2, 0, 0}, available, "No calls answered yet today. 2 missed."},
      {{0, 0, 3, 0}, available, "No calls answered yet today. 3 declined."},
      {{4, 2, 1, 7325}, available, "4 calls answered so far, 2 h 2 min on the phone. 2 missed, 1 declined."},
      {{-1, 0, 0, 10}, available, "-1 calls answered so far, 10 s on the phone."},
      {{2, 0, 0, -40}, available, "2 calls answered so far, 0 s on the phone. Nothing missed."},
      {{0, 0, 0, 0},
       {"Ada", "OFFLINE", true},
       "No calls answered yet today. You're offline; your manager can set you available."},
      {{1, 0, 0, 5},
       {"Ada", "AWAY", true},
       "1 call answered so far, 5 s on the phone. Nothing missed. You're set to away, so calls won't ring here."},
      {{0, 0, 0, 0}, {"Ada", "AWAY", false}, "No calls answered yet today."},
      {{0, 0, 0, 0}, {"Ada", "away", true}, "No calls answered yet today."},
  };
  for (const auto& c : cases) EXPECT_EQ(today_summary(c.today, c.me), c.expected);
}

TEST(QueueSummary, OnlyDepartmentsWithCallersWaiting) {
  // Sets just the three fields given here; the rest of the row keeps its defaults.
  const auto row = [](std::string name, std::string waited, std::int64_t waiting) {
    DepartmentRowData d;
    d.name = std::move(name);
    d.waited = std::move(waited);
    d.waiting = waiting;
    return d;
  };
  // Care has a waiting time but a count of 0, so the count alone decides whether a department is
  // named.
  std::vector<DepartmentRowData> rows = {row("Sales", "1:15", 3), row("Care", "0:40", 0), row("Billing", "1:02:05", 1)};
  EXPECT_EQ(queue_summary(rows), "3 waiting in Sales · longest 1:15   ·   1 waiting in Billing · longest 1:02:05");
  // A negative count is treated like zero, and the separator goes with the dropped department.
  rows[0].waiting = -2;
  EXPECT_EQ(queue_summary(rows), "1 waiting in Billing · longest 1:02:05");
  EXPECT_EQ(queue_summary({}), "");
}

}  // namespace
}  // namespace talvenne::view
