// The desk loop on a driven clock: the tick's schedule and work, lobby retries, the call clock,
// the post-call reload, and the ways out.
#include <gtest/gtest.h>

#include "desk_harness.h"

namespace talvenne::desk::test {
namespace {

using Strings = std::vector<std::string>;

std::string ring_json(const std::string& call_id, const std::string& from = "+441632960123") {
  return R"({"type":"ring","callId":")" + call_id + R"(","from":")" + from + R"("})";
}
std::string signal_json(const std::string& type, const std::string& call_id) {
  return R"({"type":")" + type + R"(","callId":")" + call_id + R"("})";
}

// A run whose lobby is up and whose call `c-1` was accepted at the run's start.
void accept_call(DeskRun& run) {
  run.lobby().signal(ring_json("c-1"));
  run.settle();
  run.command(Accept{});
  ASSERT_TRUE(run.rooms->last("call"));
}

TEST(DeskLoop, FirstTickConnectsTheLobbyAtOnceAndLoadsTheDesk) {
  DeskRun run;
  run.start();
  EXPECT_EQ(run.engine->requests, (Strings{"POST /v1/agent/lobby-token", "GET /v1/agent/me"}));
  EXPECT_EQ(run.engine->request_times.front(), run.now());
  EXPECT_EQ(run.rooms->attempts, (Strings{"lobby ws://127.0.0.1:7880"}));
  EXPECT_EQ(run.lobby().token, "token-lobby-dev-1");
  EXPECT_EQ(run.notes(), (Strings{"connected (lobby-dev-1)"}));
  EXPECT_EQ(run.window->last("header "), "true AVAILABLE 0");
}

TEST(DeskLoop, UnreachableEngineIsTriedEveryFiveSecondsWithOneNoteEach) {
  // The grant failing and the room failing are one and the same failure to the desk.
  for (bool room_fails : {false, true}) {
    DeskRun run;
    const auto start = run.now();
    if (room_fails)
      for (int i = 0; i < 4; ++i) run.rooms->lobby_failures.push_back(error_from_room_error("no route"));
    else
      run.engine->fail("POST /v1/agent/lobby-token",
                       wrap_error("error sending request for url (x)", error_from_text("connection refused")), 4);
    run.start();
    run.pass(16s);
    std::vector<Clock::duration> attempts;
    for (std::size_t i = 0; i < run.engine->requests.size(); ++i)
      if (run.engine->requests[i] == "POST /v1/agent/lobby-token")
        attempts.push_back(run.engine->request_times[i] - start);
    EXPECT_EQ(attempts, (std::vector<Clock::duration>{0s, 5s, 10s, 15s})) << room_fails;
    const std::string note = room_fails ? "can't reach Velmora: no route"
                                        : "can't reach Velmora: error sending request for url (x): connection refused";
    EXPECT_EQ(run.notes(), Strings(4, note)) << room_fails;
    EXPECT_FALSE(run.ended());
  }
}

// The desk never stands empty under the reconnecting banner while the engine can say what it holds.
TEST(DeskLoop, DeskViewShowsWhileTheLobbyCannotBeJoinedAndIsAskedAgainWhenItFailed) {
  {
    // The engine grants the lobby, the media server does not take it: the view shows at once.
    DeskRun run;
    for (int i = 0; i < 2; ++i) run.rooms->lobby_failures.push_back(error_from_room_error("no route"));
    run.start();
    EXPECT_EQ(run.engine->requests, (Strings{"POST /v1/agent/lobby-token", "GET /v1/agent/me"}));
    EXPECT_EQ(run.window->last("header "), "false AVAILABLE 0");
    // Held once loaded: the next failed attempt asks for no view.
    run.pass(5s);
    EXPECT_EQ(run.engine->requests.size(), 3u);
    run.pass(5s);
    EXPECT_EQ(run.window->last("header "), "true AVAILABLE 0");
  }
  {
    // The engine itself unreachable: no view is asked of it between the lobby attempts.
    DeskRun run;
    run.engine->fail("POST /v1/agent/lobby-token", error_from_text("connection refused"), 2);
    run.start();
    run.pass(6s);
    EXPECT_EQ(run.engine->requests, (Strings(2, "POST /v1/agent/lobby-token")));
  }
  {
    // The lobby joined but the view failed: asked again 5 s later, not left empty for the day.
    DeskRun run;
    run.engine->fail("GET /v1/agent/me", error_from_text("busy"), 2);
    run.start();
    EXPECT_EQ(run.window->last("connected "), "true");
    EXPECT_FALSE(run.window->last("header "));
    run.pass(4s);
    EXPECT_EQ(run.engine->requests.size(), 2u);
    run.pass(1s);
    run.pass(5s);
    EXPECT_EQ(run.engine->requests,
              (Strings{"POST /v1/agent/lobby-token", "GET /v1/agent/me", "GET /v1/agent/me", "GET /v1/agent/me"}));
    EXPECT_EQ(run.window->last("header "), "true AVAILABLE 0");
    run.pass(10s);
    EXPECT_EQ(run.engine->requests.size(), 4u);
  }
}

TEST(DeskLoop, LobbyGrantRefusedWith401SignsOutWithoutANote) {
  DeskRun run;
  run.engine->fail("POST /v1/agent/lobby-token", signed_out_error());
  run.start();
  EXPECT_EQ(run.outcome(), DeskOutcome::DeviceSignedOut);
  EXPECT_TRUE(run.notes().empty());
}

TEST(DeskLoop, TicksThatFellDueWhileBusyComeBackToBack) {
  DeskRun run;
  run.engine->view = sample_view(1);  // every tick rebuilds the header
  run.start();
  run.engine->delays["POST /v1/agent/available"] = 3500ms;
  run.command(SetAvailable{});
  run.window->header_times.clear();
  run.clock->advance(3500ms);
  run.settle();
  // The reload after SetAvailable, then the three ticks due at 1, 2 and 3 s, all at once.
  ASSERT_EQ(run.window->header_times.size(), 4u);
  for (auto t : run.window->header_times) EXPECT_EQ(t, run.now());
  run.pass(400ms);
  EXPECT_EQ(run.window->header_times.size(), 4u);
  run.pass(200ms);  // the tick due at 4 s
  EXPECT_EQ(run.window->header_times.size(), 5u);
}

TEST(DeskLoop, HeaderIsRebuiltEachTickOnlyWhileCallersWait) {
  for (std::int64_t waiting : {0, 1, 3}) {
    DeskRun run;
    run.engine->view = sample_view(waiting);
    run.start();
    const auto before = run.window->header_times.size();
    run.pass(5s);
    EXPECT_EQ(run.window->header_times.size() - before, waiting > 0 ? 5u : 0u) << waiting;
  }
}

TEST(DeskLoop, HeaderIsRebuiltWhenTheDayPeriodOrDateMoves) {
  // 11:59:58 UTC, then 23:59:58 UTC: noon turns the greeting, midnight the date.
  for (std::int64_t at : {1780055998, 1780099198}) {
    DeskRun run;
    run.clock->set_wall(Clock::wall_time(std::chrono::seconds(at)));
    run.start();
    const auto before = run.window->header_times.size();
    run.pass(1s);
    EXPECT_EQ(run.window->header_times.size(), before) << at;
    run.pass(3s);
    EXPECT_EQ(run.window->header_times.size(), before + 1) << at;
  }
}

TEST(DeskLoop, CallClockShowsMinutesThenHours) {
  DeskRun run;
  run.start();
  accept_call(run);
  const std::pair<int, const char*> table[] = {
      {59, "0:59"}, {60, "1:00"}, {3599, "59:59"}, {3600, "1:00:00"}, {3661, "1:01:01"}};
  int at = 0;
  for (auto [seconds, text] : table) {
    run.pass(std::chrono::seconds(seconds - at), 1s);
    at = seconds;
    EXPECT_EQ(run.window->last("timer "), text) << seconds;
  }
}

TEST(DeskLoop, OutgoingCallClockStartsAtTheAnswer) {
  DeskRun run;
  run.start();
  run.lobby().signal(R"({"type":"outgoing","callId":"o-1","to":"+441632960999"})");
  run.settle();
  run.pass(20s);
  EXPECT_TRUE(run.window->with("timer ").empty());
  run.pass(500ms);
  run.lobby().signal(signal_json("call_answered", "o-1"));
  run.settle();
  EXPECT_EQ(run.window->last("screen "), "in-call");
  run.pass(500ms);
  EXPECT_EQ(run.window->last("timer "), "0:00");
  run.pass(2s);
  EXPECT_EQ(run.window->last("timer "), "0:02");
}

TEST(DeskLoop, DeskIsReloadedOnceTwoSecondsAfterACallInsteadOfTheQueueRefresh) {
  DeskRun run;
  run.engine->view = sample_view(2);
  run.start();
  accept_call(run);
  run.pass(300ms);
  run.command(HangUp{});
  const auto ended = run.now();
  const int loads = run.engine->count("GET /v1/agent/me");
  run.window->header_times.clear();
  run.pass(6s);
  EXPECT_EQ(run.engine->count("GET /v1/agent/me"), loads + 1);
  // Ticks at 0.7, 1.7, 2.7 (the reload), 3.7 ... s after the end: one header each, never two.
  std::map<Clock::steady_time, int> per_tick;
  for (auto t : run.window->header_times) ++per_tick[t];
  for (auto [t, n] : per_tick) EXPECT_EQ(n, 1);
  auto reload = std::find(run.engine->requests.rbegin(), run.engine->requests.rend(), "GET /v1/agent/me");
  const auto reload_at = run.engine->request_times[run.engine->requests.rend() - reload - 1];
  EXPECT_GE(reload_at - ended, 2s);
  EXPECT_LT(reload_at - ended, 3s);
}

struct WayOut {
  const char* name;
  std::function<void(DeskRun&)> act;
  DeskOutcome outcome;
  bool hang_up_sent;
};

TEST(DeskLoop, WaysOutOfACallEndInOrder) {
  const WayOut table[] = {
      {"channel closed", [](DeskRun& r) { r.close_commands(); }, DeskOutcome::ChannelClosed, true},
      {"shift ended",
       [](DeskRun& r) {
         r.lobby().signal(R"({"type":"shift","deviceId":"dev-1","state":"ended"})");
         r.settle();
       },
       DeskOutcome::ShiftEnded, true},
      {"device revoked",
       [](DeskRun& r) {
         r.lobby().signal(R"({"type":"device_revoked","deviceId":"dev-1"})");
         r.settle();
       },
       DeskOutcome::DeviceSignedOut, false},
      {"sign out", [](DeskRun& r) { r.command(SignOut{}); }, DeskOutcome::DeviceSignedOut, true},
  };
  for (const auto& way : table) {
    DeskRun run;
    run.start();
    accept_call(run);
    way.act(run);
    ASSERT_TRUE(run.ended()) << way.name;
    EXPECT_EQ(run.outcome(), way.outcome) << way.name;
    EXPECT_EQ(run.engine->count("POST /v1/agent/calls/c-1/hangup"), way.hang_up_sent ? 1 : 0) << way.name;
    EXPECT_TRUE(run.call_room().closed) << way.name;
    EXPECT_EQ(run.lobby().log, Strings{"closed"}) << way.name;
    EXPECT_EQ(run.window->last("screen "), "idle") << way.name;
    EXPECT_NE(std::find(run.notes().begin(), run.notes().end(), "call ended"), run.notes().end()) << way.name;
  }
}

TEST(DeskLoop, AServerMuteIsShownAndTheAgentCanUnmuteAfterIt) {
  DeskRun run;
  run.start();
  accept_call(run);
  run.call_room().events.push(room::LocalTrackMuted{"TR_mic", true});
  run.settle();
  EXPECT_EQ(run.window->last("muted "), "true");
  // The room muted its own track; the desk asks it nothing.
  EXPECT_EQ(run.call_room().log, Strings{});
  // The same state again posts nothing.
  const auto posts = run.window->with("muted ").size();
  run.call_room().events.push(room::LocalTrackMuted{"TR_mic", true});
  run.settle();
  EXPECT_EQ(run.window->with("muted ").size(), posts);

  run.command(ToggleMute{});
  EXPECT_EQ(run.call_room().log, Strings{"muted false"});
  EXPECT_EQ(run.window->last("muted "), "false");
  // The server's unmute follows too.
  run.command(ToggleMute{});
  run.call_room().events.push(room::LocalTrackMuted{"TR_mic", false});
  run.settle();
  EXPECT_EQ(run.window->last("muted "), "false");
}

TEST(DeskLoop, ChannelClosedWhileRingingStopsTheRing) {
  DeskRun run;
  run.start();
  run.lobby().signal(ring_json("c-1"));
  run.settle();
  ASSERT_TRUE(run.ringing());
  run.close_commands();
  EXPECT_EQ(run.outcome(), DeskOutcome::ChannelClosed);
  EXPECT_FALSE(run.ringing());
  EXPECT_EQ(run.engine->count("POST /v1/agent/calls/c-1/hangup"), 0);
}

TEST(DeskLoop, EventsOfADroppedLobbyAreDiscarded) {
  DeskRun run;
  run.start();
  auto old_lobby = run.rooms->last("lobby");
  old_lobby->events.push(room::Disconnected{"ServerShutdown"});
  run.settle();
  EXPECT_EQ(run.notes().back(), "disconnected (ServerShutdown), retrying");
  old_lobby->signal(ring_json("c-9"));
  run.settle();
  EXPECT_FALSE(run.ringing());
  run.pass(4500ms);
  EXPECT_EQ(run.rooms->joined.size(), 1u);
  run.pass(1s);
  ASSERT_EQ(run.rooms->joined.size(), 2u);
  EXPECT_EQ(run.notes().back(), "connected (lobby-dev-1)");
}

TEST(DeskLoop, BusyLobbyDoesNotStarveCommands) {
  DeskRun run;
  run.start();
  for (int i = 0; i < 200; ++i) run.lobby().signal(R"({"type":"status","status":"AWAY","online":true})");
  run.commands.push(SetAvailable{});
  run.settle();
  // The command's reload (the second AVAILABLE header, after the lobby's first) came long
  // before the lobby's backlog was worked off.
  const auto& posts = run.window->posts;
  auto reload = std::find(posts.begin(), posts.end(), "header true AVAILABLE 0");
  ASSERT_NE(reload, posts.end());
  reload = std::find(reload + 1, posts.end(), "header true AVAILABLE 0");
  ASSERT_NE(reload, posts.end());
  auto headers_before = std::count(posts.begin(), reload, "header true AWAY 0");
  EXPECT_LT(headers_before, 100);
}

}  // namespace
}  // namespace talvenne::desk::test
