// What the desk shows and asks when calls are taken, placed and closed over, on a driven clock:
// the texts of a taken caller, a fresh run's header, the dial pad closed behind a call, a second
// press while a call is being placed or after a dial without an answer, and a take or accept the
// engine never answered.
#include <gtest/gtest.h>

#include <ostream>

#include "desk_harness.h"

namespace talvenne::view {
void PrintTo(const CallerTexts& t, std::ostream* out) {
  *out << '{' << t.title << '|' << t.number << '|' << t.label << '|' << t.note << '}';
}
}  // namespace talvenne::view

namespace talvenne::desk::test {
namespace {

using Strings = std::vector<std::string>;

const std::string vip_ring =
    R"({"type":"ring","callId":"c-1","from":"+447700900888","name":"Greta Lind","department":"Support",)"
    R"("label":"VIP customer","note":"Asked for a call back"})";

// Sales holds Mina Patel and a caller without a name.
records::DeskView view_with_callers() {
  auto view = sample_view();
  auto& sales = view.departments[0];
  sales.waiting = 2;
  sales.callers = {{"w-1", 1, "+447700900123", "Mina Patel", {}}, {"w-2", 2, "+447700900456", std::nullopt, {}}};
  return view;
}

// Sales' callers loaded, and Greta Lind's call ringing with a label, a note and its department.
void start_with_a_vip_ringing(DeskRun& run) {
  run.engine->view = view_with_callers();
  run.start();
  run.lobby().signal(vip_ring);
  run.settle();
}

TEST(DeskCalls, TakeShowsTheWaitingCallersOwnTextsNotThoseOfTheCallBefore) {
  struct Case {
    const char* call_id;
    view::CallerTexts texts;
    const char* department;
  };
  const Case table[] = {
      {"w-1", {"Mina Patel", "+447 700 900 123", "", ""}, "Sales"},
      {"w-2", {"+447 700 900 456", "", "", ""}, "Sales"},
      {"w-9", {}, ""},  // no longer in any department
  };
  for (const auto& c : table) {
    DeskRun run;
    start_with_a_vip_ringing(run);
    ASSERT_EQ(run.window->shown.call.label, "VIP customer");
    run.command(Decline{"BREAK"});
    // The grant takes a while: the connecting screen is up meanwhile.
    run.engine->delays["POST /v1/agent/calls/" + std::string(c.call_id) + "/take"] = 1s;
    run.command(Take{c.call_id});
    EXPECT_EQ(run.window->shown.screen, "connecting") << c.call_id;
    EXPECT_EQ(run.window->shown.call, c.texts) << c.call_id;
    EXPECT_EQ(run.window->shown.department, c.department) << c.call_id;
    run.pass(1s);
    EXPECT_EQ(run.window->shown.screen, "in-call") << c.call_id;
    EXPECT_EQ(run.window->shown.call, c.texts) << c.call_id;
    EXPECT_EQ(run.window->shown.department, c.department) << c.call_id;
  }
}

TEST(DeskCalls, ANewDeskRunShowsNothingOfTheRunBefore) {
  const char* table[] = {"the lobby grant fails", "the desk view fails"};
  for (const std::string how : table) {
    auto window = std::make_shared<RecordingWindow>();
    {
      DeskRun first;
      first.window = window;
      first.start();
      ASSERT_EQ(window->shown.header, "true AVAILABLE 0");
      first.lobby().signal(R"({"type":"shift","deviceId":"dev-1","state":"ended"})");
      first.settle();
      ASSERT_TRUE(first.ended());
    }
    DeskRun next;
    next.window = window;
    if (how == "the lobby grant fails")
      next.engine->fail("POST /v1/agent/lobby-token", error_from_text("engine busy"));
    else
      next.engine->fail("GET /v1/agent/me", error_from_text("engine busy"));
    next.start();
    EXPECT_EQ(window->shown.header, "") << how;
    EXPECT_EQ(window->shown.connected, how == "the desk view fails") << how;
  }
}

TEST(DeskCalls, ClosingTheDialPadLeavesAHeldCallOrRingOnScreen) {
  struct Case {
    const char* name;
    std::function<void(DeskRun&)> bring;
    const char* screen;
  };
  const Case table[] = {
      {"ringing",
       [](DeskRun& r) {
         r.lobby().signal(vip_ring);
         r.settle();
       },
       "ringing"},
      {"dialing",
       [](DeskRun& r) {
         r.lobby().signal(R"({"type":"outgoing","callId":"o-1","to":"+447700900222"})");
         r.settle();
       },
       "dialing"},
      {"in a call",
       [](DeskRun& r) {
         r.lobby().signal(vip_ring);
         r.settle();
         r.command(Accept{});
       },
       "in-call"},
      {"the dial pad", [](DeskRun& r) { r.command(NewCall{}); }, "idle"},
  };
  for (const auto& c : table) {
    DeskRun run;
    run.start();
    c.bring(run);
    run.command(CloseDialPad{});
    EXPECT_EQ(run.window->shown.screen, c.screen) << c.name;
  }
}

TEST(DeskCalls, ASecondCallPressWhileACallIsBeingPlacedDoesNothing) {
  DeskRun run;
  run.start();
  run.command(NewCall{});
  run.command(DialPadKey{"+"});
  run.command(DialPadKey{"447700900222"});
  auto dials = [&] { return run.engine->count("POST /v1/agent/calls"); };
  run.command(DialPadKey{"call"});
  ASSERT_EQ(dials(), 1);
  const auto posts = run.window->posts.size();
  // Neither the call key again nor a directory result places another call while the first one's
  // Outgoing signal is awaited.
  run.command(DialPadKey{"call"});
  run.command(CallBack{"dial:+447700900333"});
  run.command(CallBack{"call-70"});
  EXPECT_EQ(dials(), 1);
  EXPECT_EQ(run.engine->count("POST /v1/agent/calls/call-70/call-back"), 0);
  EXPECT_EQ(run.window->posts.size(), posts);
  // The wait is bounded: a call the engine never announced does not lock the dial pad.
  run.pass(placed_call_wait - 1s);
  run.command(DialPadKey{"call"});
  EXPECT_EQ(dials(), 1);
  run.pass(1s);
  run.command(DialPadKey{"call"});
  EXPECT_EQ(dials(), 2);

  // The Outgoing signal ends the wait at once.
  run.lobby().signal(R"({"type":"outgoing","callId":"o-1","to":"+447700900222"})");
  run.settle();
  run.command(HangUp{});
  run.command(CallBack{"call-70"});
  EXPECT_EQ(run.engine->count("POST /v1/agent/calls/call-70/call-back"), 1);
  // A refused dial places nothing, so the next press is tried at once.
  run.lobby().signal(R"({"type":"outgoing","callId":"o-2","to":"+447700900999"})");
  run.settle();
  run.command(HangUp{});
  run.engine->fail("POST /v1/agent/calls", error_from_text("no credit left"));
  run.command(DialPadKey{"call"});
  run.command(DialPadKey{"call"});
  EXPECT_EQ(dials(), 4);
}

// A dial that got no answer may well have been placed: the next press waits as after an accepted
// one; a dial the engine refused placed nothing, and the next press dials at once.
TEST(DeskCalls, ADialWithoutAnAnswerHoldsTheNextPressAsAnAcceptedOneDoes) {
  const AppError no_answer(ErrorKind::Http, "error sending request for url (x)", {"no progress for 30 s"});
  const AppError dropped(ErrorKind::Http, "error sending request for url (x)", {"Connection reset by peer"});
  const AppError refused = error_from_text("no credit left");
  struct Case {
    const char* name;
    Command first;
    AppError error;
    bool held;
  };
  const Case table[] = {
      {"dial pad, timed out", DialPadKey{"call"}, no_answer, true},
      {"dial pad, connection dropped", DialPadKey{"call"}, dropped, true},
      {"directory result, timed out", CallBack{"dial:+447700900333"}, no_answer, true},
      {"dial pad, refused", DialPadKey{"call"}, refused, false},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.name);
    DeskRun run;
    run.start();
    run.command(NewCall{});
    run.command(DialPadKey{"+"});
    run.command(DialPadKey{"447700900222"});
    auto dials = [&] { return run.engine->count("POST /v1/agent/calls"); };
    run.engine->delays["POST /v1/agent/calls"] = 30s;
    run.engine->fail("POST /v1/agent/calls", c.error);
    run.command(c.first);
    run.pass(30s, 1s);
    run.engine->delays.clear();
    ASSERT_EQ(dials(), 1);
    run.command(DialPadKey{"call"});
    run.command(CallBack{"dial:+447700900333"});
    EXPECT_EQ(dials(), c.held ? 1 : 2) << "a refused dial is followed at once, that one held";
    if (!c.held) continue;
    // Held as long as after an accepted dial, no longer.
    run.pass(placed_call_wait - 1s);
    run.command(DialPadKey{"call"});
    EXPECT_EQ(dials(), 1);
    run.pass(1s);
    run.command(DialPadKey{"call"});
    EXPECT_EQ(dials(), 2);
  }
}

TEST(DeskCalls, AnAcceptOrTakeTheEngineNeverAnsweredIsHungUp) {
  const AppError no_answer(ErrorKind::Http, "error sending request for url (x)", {"no progress for 30 s"});
  const AppError dropped(ErrorKind::Http, "error sending request for url (x)", {"Connection reset by peer"});
  const AppError refused = error_from_text("someone else took it");
  struct Case {
    const char* name;
    Command command;
    const char* call_id;
    AppError error;
    bool hung_up;
  };
  const Case table[] = {
      {"accept, timed out", Accept{}, "c-1", no_answer, true},
      {"take, connection dropped", Take{"w-1"}, "w-1", dropped, true},
      {"accept, refused", Accept{}, "c-1", refused, false},
      {"take, refused", Take{"w-1"}, "w-1", refused, false},
  };
  for (const auto& c : table) {
    DeskRun run;
    start_with_a_vip_ringing(run);
    if (std::holds_alternative<Take>(c.command)) run.command(Decline{""});
    const std::string action = std::holds_alternative<Take>(c.command) ? "take" : "accept";
    const std::string grant = "POST /v1/agent/calls/" + std::string(c.call_id) + "/" + action;
    run.engine->delays[grant] = 30s;
    run.engine->fail(grant, c.error);
    run.command(c.command);
    run.pass(30s, 1s);
    EXPECT_EQ(run.engine->count("POST /v1/agent/calls/" + std::string(c.call_id) + "/hangup"), c.hung_up ? 1 : 0)
        << c.name;
    EXPECT_EQ(run.notes().back(), "error: " + c.error.joined()) << c.name;
    EXPECT_EQ(run.window->shown.screen, "idle") << c.name;
    EXPECT_FALSE(run.rooms->last("call")) << c.name;
  }

  // A hang-up that fails too is only noted: the desk goes on.
  DeskRun run;
  run.start();
  run.lobby().signal(vip_ring);
  run.settle();
  run.engine->fail("POST /v1/agent/calls/c-1/accept", dropped);
  run.engine->fail("POST /v1/agent/calls/c-1/hangup", dropped);
  run.command(Accept{});
  const auto notes = run.notes();
  ASSERT_GE(notes.size(), 2u);
  EXPECT_EQ(Strings(notes.end() - 2, notes.end()),
            (Strings{"error: " + dropped.joined(), "hang up: " + dropped.joined()}));
  EXPECT_FALSE(run.ended());
  EXPECT_EQ(run.window->shown.screen, "idle");
}

}  // namespace
}  // namespace talvenne::desk::test
