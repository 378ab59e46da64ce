// A desk view as the engine might report it, for the view's tests.
#pragma once

#include "clock_fixture.h"
#include "records/records.h"

namespace talvenne::view::test {

// Goes through the same ISO parser as the fixed clock, so a waiting time is a plain difference
// between two instants on one millisecond scale.
inline records::Timestamp stamp(const char* iso) { return instant(iso); }

// Braced initialisers run left to right, so ref is built from name before name is moved out: "Alan
// Turing" gives "ref-Alan Turing".
inline records::Mate mate(std::string name, std::string status, bool online) {
  return {.ref = "ref-" + name, .name = std::move(name), .status = std::move(status), .online = online};
}

// Wednesday 16 December 2026 at 14:30 in Berlin.
inline const char* fixture_now = "2026-12-16T13:30:00Z";

// Returned by value, so a test may change its copy without touching another test.
inline records::DeskView fixture_desk_view() {
  records::DeskView view;
  view.agent = {.name = "Ada Lovelace", .status = "AVAILABLE", .online = true};
  view.business = "Northwind Care";
  view.privacy = {.allowDecline = false, .allowCallBack = true, .allowDialPad = true};
  view.lines = {{.id = "line-1", .e164 = "+441632960000", .label = "Main"}};
  // Each department is a case of its own: Sales has callers and a team, Care has an empty team,
  // Billing has a caller but neither a start time nor a team. An empty team and an absent one are
  // different inputs. At fixture_now the Sales callers have waited 125 s and 30 s.
  view.departments = {
      {.id = "d-sales",
       .name = "Sales",
       .waiting = 2,
       .oldestSince = stamp("2026-12-16T13:27:55Z"),
       .callers = {{.callId = "c-1",
                    .position = 1,
                    .from = "+441632960961",
                    .name = std::nullopt,
                    .since = stamp("2026-12-16T13:27:55Z")},
                   {.callId = "c-2",
                    .position = 2,
                    .from = "+441632960962",
                    .name = "Grace Hopper",
                    .since = stamp("2026-12-16T13:29:30Z")}},
       .team = std::vector{mate("Alan Turing", "BUSY", true), mate("Joan Clarke", "AVAILABLE", false)}},
      {.id = "d-care",
       .name = "Care",
       .waiting = 0,
       .oldestSince = std::nullopt,
       .callers = {},
       .team = std::vector<records::Mate>{}},
      {.id = "d-billing",
       .name = "Billing",
       .waiting = 1,
       .oldestSince = std::nullopt,
       .callers = {{.callId = "c-3",
                    .position = 1,
                    .from = std::nullopt,
                    .name = std::nullopt,
                    .since = stamp("2026-12-16T12:20:00Z")}},
       .team = std::nullopt},
  };
  // 754 s is 12 * 60 + 34, read by the tests as "12 min 34 s".
  view.today = {.answered = 3, .missed = 1, .declined = 0, .talkSec = 754};
  // One call has a length and no result, the other a result and no length, so both sources of the
  // row's detail text are covered.
  view.recent = {
      {.callId = "r-1",
       .direction = "INBOUND",
       .number = "+441632960961",
       .name = std::nullopt,
       .at = stamp("2026-12-16T08:05:00Z"),
       .seconds = 125,
       .result = std::nullopt},
      {.callId = "r-2",
       .direction = "OUTBOUND",
       .number = "+441632960962",
       .name = "Grace Hopper",
       .at = stamp("2026-12-15T17:00:00Z"),
       .seconds = std::nullopt,
       .result = "No answer"},
  };
  return view;
}

}  // namespace talvenne::view::test
