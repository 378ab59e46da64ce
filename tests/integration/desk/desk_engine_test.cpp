// The desk against the engine stand-in, what it is told: what every command asks of the engine
// (exact paths and bodies), what it notes and shows, the one failure rule, hang-ups of calls that
// cannot be joined, and failed desk loads. Rooms are the test's own; the engine requests are real.
#include "desk_engine_fixture.h"

namespace talvenne::desk::test {
namespace {

// One command given to a desk in a given state and everything it may cause. Rows with three empty
// lists are commands the desk must ignore, such as Accept with nothing ringing.
struct CommandCase {
  const char* name;
  Before before;
  Command command;
  Strings requests;
  Strings notes;
  Strings posts;
};

// A few rows hold rules that are easy to miss. HangUp without a call still posts the idle screen,
// but does nothing while call-1 rings. A CallBack id is escaped as one path segment, so a/../b c
// becomes a%2F..%2Fb%20c and its slashes do not change the path. An id starting with dial: is a
// number to call instead; the prefix is removed even when doubled, and an empty number is still
// sent. SetAvailable reloads the desk, hence its GET.
TEST_F(DeskAgainstEngine, CommandsSendExactlyTheseRequests) {
  const CommandCase table[] = {
      {"accept",
       Before::Ringing,
       Accept{},
       {"POST /v1/agent/calls/call-1/accept"},
       {"in call room call-call-1, mic on"},
       {"screen connecting", "in-call +447 700 900 123|answered"}},
      {"accept, nothing ringing", Before::Idle, Accept{}, {}, {}, {}},
      {"decline",
       Before::Ringing,
       Decline{"BREAK"},
       {R"(POST /v1/agent/calls/call-1/decline {"reason":"BREAK"})"},
       {"declined: BREAK"},
       {"screen idle"}},
      {"decline, empty reason",
       Before::Ringing,
       Decline{""},
       {R"(POST /v1/agent/calls/call-1/decline {"reason":""})"},
       {"declined: "},
       {"screen idle"}},
      {"decline, nothing ringing", Before::Idle, Decline{"BREAK"}, {}, {}, {}},
      {"hang up", Before::InCall, HangUp{}, {"POST /v1/agent/calls/call-1/hangup"}, {"call ended"}, {"screen idle"}},
      {"hang up, no call", Before::Idle, HangUp{}, {}, {}, {"screen idle"}},
      {"hang up while ringing", Before::Ringing, HangUp{}, {}, {}, {}},
      {"mute", Before::InCall, ToggleMute{}, {}, {}, {"muted true"}},
      {"mute, no call", Before::Idle, ToggleMute{}, {}, {}, {}},
      {"call back", Before::Idle, CallBack{"call-70"}, {"POST /v1/agent/calls/call-70/call-back"}, {}, {}},
      {"call back, id escaped",
       Before::Idle,
       CallBack{"a/../b c"},
       {"POST /v1/agent/calls/a%2F..%2Fb%20c/call-back"},
       {},
       {}},
      {"call back, dial",
       Before::Idle,
       CallBack{"dial:dial:+447700900123"},
       {R"(POST /v1/agent/calls {"numberId":"line-main","to":"+447700900123"})"},
       {},
       {}},
      {"call back, dial nothing",
       Before::Idle,
       CallBack{"dial:"},
       {R"(POST /v1/agent/calls {"numberId":"line-main","to":""})"},
       {},
       {}},
      {"call back while ringing", Before::Ringing, CallBack{"call-70"}, {}, {}, {}},
      {"call back during a call", Before::InCall, CallBack{"call-70"}, {}, {}, {}},
      {"available", Before::Idle, SetAvailable{}, {"POST /v1/agent/available", "GET /v1/agent/me"}, {}, {}},
      {"take",
       Before::Idle,
       Take{"call-77"},
       {"POST /v1/agent/calls/call-77/take"},
       {"in call room call-call-77, mic on"},
       {"connecting Bo Jensen|+447 700 900 123|||Sales", "in-call Bo Jensen|answered"}},
      {"take, unknown caller",
       Before::Idle,
       Take{"call-99"},
       {"POST /v1/agent/calls/call-99/take"},
       {"in call room call-call-99, mic on"},
       {"connecting ||||", "in-call |answered"}},
      {"take while ringing", Before::Ringing, Take{"call-77"}, {}, {}, {}},
      {"end shift during a call", Before::InCall, EndShift{}, {}, {"End the call first"}, {}},
      {"new call during a call", Before::InCall, NewCall{}, {}, {}, {"raise"}},
      {"new call while ringing", Before::Ringing, NewCall{}, {}, {}, {"raise"}},
      {"close dial pad", Before::Idle, CloseDialPad{}, {}, {}, {"screen idle"}},
  };
  for (const auto& c : table) {
    SetUp();
    bring(c.before);
    run->command(c.command);
    EXPECT_EQ(new_requests(), c.requests) << c.name;
    EXPECT_EQ(new_notes(), c.notes) << c.name;
    EXPECT_EQ(new_screen_posts(), c.posts) << c.name;
  }
}

// A key is sent with its tone code and its own text. The keys 5, +5 and 05 all send code 5, each
// shown as typed; # is 11 and * is 10. The text 10 is refused although * has that code, as are 12,
// -5, A, a lone + and the empty key.
TEST_F(DeskAgainstEngine, DtmfKeysAndTheirCodes) {
  bring(Before::InCall);
  for (const char* key : {"5", "+5", "#", "*", "05", "+", "A", "12", "-5", "", "10"}) run->command(Dtmf{key});
  EXPECT_EQ(run->call_room().log, (Strings{"dtmf 5 5", "dtmf 5 +5", "dtmf 11 #", "dtmf 10 *", "dtmf 5 05"}));
  EXPECT_EQ(run->window->last("dtmf "), "5+5#*05");
  // A failed tone is a failed command; the keys shown stay as they were.
  run->call_room().dtmf_failures.push_back(error_from_room_error("the room is closed"));
  // The count is taken before the failing key, so an equal count afterwards shows that the failure
  // posted no screen of its own.
  const auto screens = run->window->with("screen ").size();
  run->command(Dtmf{"7"});
  EXPECT_EQ(run->notes().back(), "error: the room is closed");
  EXPECT_EQ(run->window->last("dtmf "), "5+5#*05");
  EXPECT_EQ(run->window->with("screen ").size(), screens);
  // Without a call nothing is sent.
  run->command(HangUp{});
  // Measured after the hang-up, so that only the key press could still add to the log.
  const auto sent = run->call_room().log.size();
  run->command(Dtmf{"5"});
  EXPECT_EQ(run->call_room().log.size(), sent);
}

// The call is hung up first and the device forgotten second. The engine's 500 answer to the DELETE
// changes nothing: it is not even noted, since the only new note is the one for the call, and the
// run still ends as signed out.
TEST_F(DeskAgainstEngine, SignOutHangsUpForgetsTheDeviceAndEndsEvenWhenForgettingFails) {
  bring(Before::InCall);
  script("DELETE", "/v1/agent/device", 500, {{"success", false}, {"message", "database down"}});
  run->command(SignOut{});
  EXPECT_EQ(new_requests(), (Strings{"POST /v1/agent/calls/call-1/hangup", "DELETE /v1/agent/device"}));
  EXPECT_EQ(new_notes(), Strings{"call ended"});
  EXPECT_EQ(run->outcome(), DeskOutcome::DeviceSignedOut);
}

// Unlike signing out, a refused EndShift keeps the run going, with the error noted and the screen
// idle. A scripted answer serves one request here, so the second EndShift gets the engine's normal
// answer and ends the shift.
TEST_F(DeskAgainstEngine, EndShiftEndsOnlyOnceTheEngineLetsGo) {
  script("DELETE", "/v1/agent/shift", 500, {{"success", false}, {"message", "shift locked"}});
  run->command(EndShift{});
  EXPECT_FALSE(run->ended());
  EXPECT_EQ(run->notes().back(), "error: shift locked");
  EXPECT_EQ(run->window->last("screen "), "idle");
  run->command(EndShift{});
  EXPECT_EQ(run->outcome(), DeskOutcome::ShiftEnded);
  SetUp();
  // A 401 means that the device is signed out, so the outcome is DeviceSignedOut and not
  // ShiftEnded.
  script("DELETE", "/v1/agent/shift", 401, {{"success", false}});
  run->command(EndShift{});
  EXPECT_EQ(run->outcome(), DeskOutcome::DeviceSignedOut);
}

TEST_F(DeskAgainstEngine, FailureRule) {
  // SignedOut signs out without a note.
  bring(Before::Ringing);
  script("POST", "/v1/agent/calls/call-1/accept", 401, {{"success", false}});
  run->command(Accept{});
  EXPECT_EQ(run->outcome(), DeskOutcome::DeviceSignedOut);
  EXPECT_EQ(new_notes(), Strings{});

  // Any other error is noted and, with no call, the screen goes back to idle.
  SetUp();
  bring(Before::Ringing);
  script("POST", "/v1/agent/calls/call-1/accept", 409, {{"success", false}, {"message", "someone else took it"}});
  run->command(Accept{});
  EXPECT_EQ(new_notes(), Strings{"error: someone else took it"});
  // The connecting screen is posted before the engine's refusal is handled, so the failure has to
  // take it back to idle.
  EXPECT_EQ(new_screen_posts(), (Strings{"screen connecting", "screen idle"}));
  EXPECT_FALSE(run->ringing());

  // A ringing call keeps its screen and its ring when another command fails.
  SetUp();
  bring(Before::Ringing);
  script("POST", "/v1/agent/available", 500, {{"success", false}, {"message", "not now"}});
  run->command(SetAvailable{});
  EXPECT_EQ(new_notes(), Strings{"error: not now"});
  EXPECT_EQ(new_screen_posts(), Strings{});
  EXPECT_TRUE(run->ringing());

  // During a call the screen stays.
  SetUp();
  bring(Before::InCall);
  // Without a message in the answer, the note falls back to the HTTP status line.
  script("POST", "/v1/agent/available", 500, {{"success", false}});
  run->command(SetAvailable{});
  EXPECT_EQ(new_notes(), Strings{"error: HTTP 500 Internal Server Error"});
  EXPECT_EQ(new_screen_posts(), Strings{});
}

// By the time the room fails, the engine has given the call to this desk, so the desk must release
// it with a hang-up for the same id. Accept and take report the failure as a plain error; an
// outgoing call first notes whom it is calling, then that it can't join. For an outgoing call the
// hang-up follows even when the join request itself was refused with 404.
TEST_F(DeskAgainstEngine, HandedOverCallsWhoseRoomCannotBeJoinedAreHungUp) {
  struct Case {
    const char* name;
    // Each row prepares its own failure, in the room or in the engine's answer, and calls bring
    // itself, so the marks are set inside it.
    std::function<void(DeskAgainstEngine&)> act;
    Strings requests;
    Strings notes;
  };
  const Case table[] = {
      {"accept",
       [](DeskAgainstEngine& t) {
         t.bring(Before::Ringing);
         t.run->rooms->call_failures.push_back(error_from_call_room_error("no audio device: no microphone"));
         t.run->command(Accept{});
       },
       {"POST /v1/agent/calls/call-1/accept", "POST /v1/agent/calls/call-1/hangup"},
       {"error: no audio device: no microphone"}},
      {"take",
       [](DeskAgainstEngine& t) {
         t.bring(Before::Idle);
         t.run->rooms->call_failures.push_back(error_from_call_room_error("no audio device: no microphone"));
         t.run->command(Take{"call-77"});
       },
       {"POST /v1/agent/calls/call-77/take", "POST /v1/agent/calls/call-77/hangup"},
       {"error: no audio device: no microphone"}},
      {"outgoing",
       [](DeskAgainstEngine& t) {
         t.bring(Before::Idle);
         t.run->rooms->call_failures.push_back(error_from_call_room_error("no audio device: no microphone"));
         t.signal(R"({"type":"outgoing","callId":"out-1","to":"+447700900555"})");
       },
       {"POST /v1/agent/calls/out-1/join", "POST /v1/agent/calls/out-1/hangup"},
       {"calling +447 700 900 555", "can't join the call: no audio device: no microphone"}},
      {"outgoing without a grant",
       [](DeskAgainstEngine& t) {
         t.bring(Before::Idle);
         t.script("POST", "/v1/agent/calls/out-1/join", 404, {{"success", false}, {"message", "no such call"}});
         t.signal(R"({"type":"outgoing","callId":"out-1","to":"+447700900555"})");
       },
       {"POST /v1/agent/calls/out-1/join", "POST /v1/agent/calls/out-1/hangup"},
       {"calling +447 700 900 555", "can't join the call: no such call"}},
  };
  for (const auto& c : table) {
    SetUp();
    c.act(*this);
    EXPECT_EQ(new_requests(), c.requests) << c.name;
    EXPECT_EQ(new_notes(), c.notes) << c.name;
    EXPECT_EQ(run->window->last("screen "), "idle") << c.name;
    EXPECT_FALSE(run->ringing()) << c.name;
    EXPECT_FALSE(run->rooms->last("call")) << c.name;
  }
  // A hang-up the engine refuses is only noted: after a failed join, for an ignored outgoing
  // call, and for the call in progress.
  SetUp();
  bring(Before::Ringing);
  run->rooms->call_failures.push_back(error_from_call_room_error("no audio device: no microphone"));
  script("POST", "/v1/agent/calls/call-1/hangup", 500, {{"success", false}, {"message", "engine busy"}});
  run->command(Accept{});
  EXPECT_EQ(new_notes(), (Strings{"error: no audio device: no microphone", "hang up: engine busy"}));
  // No new SetUp: the run is idle again after the failed accept, so call-1 can ring once more, and
  // bring marks past the notes checked above.
  bring(Before::Ringing);
  script("POST", "/v1/agent/calls/out-2/hangup", 500, {{"success", false}, {"message", "engine busy"}});
  signal(R"({"type":"outgoing","callId":"out-2","to":"+447700900555"})");
  EXPECT_EQ(new_notes(), Strings{"hang up: engine busy"});
  EXPECT_TRUE(run->ringing());
  SetUp();
  bring(Before::InCall);
  // A 401 to Accept ends the run, but a refused hang-up is only noted: the call still ends on this
  // side and the run goes on.
  script("POST", "/v1/agent/calls/call-1/hangup", 401, {{"success", false}});
  run->command(HangUp{});
  EXPECT_EQ(new_notes(), (Strings{"hang up: this computer was signed out", "call ended"}));
  EXPECT_FALSE(run->ended());
}

// The engine may have handed the call over although its answer never came: it is told to hang
// up. A refusal is an answer, and a queued caller must not be hung up on.
TEST_F(DeskAgainstEngine, AnAcceptOrTakeWhoseConnectionDropsIsHungUpButARefusedOneIsNot) {
  // `grant` is the path of the request that hands the call over, and `hung_up` says whether a
  // hang-up must be the last request sent.
  struct Case {
    const char* name;
    Before before;
    Command command;
    std::string grant;
    Json answer;
    bool hung_up;
  };
  // The client may try a dropped request twice; an entry left over outlives its case, so the
  // refusal comes first.
  const Json dropped = {{"close", true}, {"times", 2}};
  const Json refused = {{"status", 409}, {"json", {{"success", false}, {"message", "someone else took it"}}}};
  const Case table[] = {
      {"take, refused", Before::Idle, Take{"call-77"}, "/v1/agent/calls/call-77/take", refused, false},
      {"take, dropped", Before::Idle, Take{"call-77"}, "/v1/agent/calls/call-77/take", dropped, true},
      {"accept, dropped", Before::Ringing, Accept{}, "/v1/agent/calls/call-1/accept", dropped, true},
  };
  for (const auto& c : table) {
    SetUp();
    bring(c.before);
    Json scripted = c.answer;
    scripted["method"] = "POST";
    scripted["path"] = c.grant;
    engine.script(scripted);
    run->command(c.command);
    const auto requests = new_requests();
    ASSERT_FALSE(requests.empty()) << c.name;
    EXPECT_EQ(requests.front(), "POST " + c.grant) << c.name;
    // For call-77 the cut at the last slash drops /take, and the result ends in
    // /calls/call-77/hangup.
    const std::string hang_up = "POST " + c.grant.substr(0, c.grant.rfind('/')) + "/hangup";
    // Only the first and last requests are compared, because a dropped request may be sent, and so
    // listed, twice. Comparing with hung_up also fails the refused row if a hang-up is sent last.
    EXPECT_EQ(requests.back() == hang_up, c.hung_up) << c.name;
    const auto notes = new_notes();
    ASSERT_FALSE(notes.empty()) << c.name;
    EXPECT_TRUE(notes.front().starts_with("error: ")) << notes.front();
    EXPECT_EQ(run->window->last("screen "), "idle") << c.name;
    EXPECT_FALSE(run->rooms->last("call")) << c.name;
  }
}

// SetAvailable serves as the trigger, since it reloads the desk after its own request succeeds. A
// 200 without data is only noted and the run goes on, but a 401 to the reload signs the device out
// although the command itself went through.
TEST_F(DeskAgainstEngine, DeskViewLoadFailures) {
  script("GET", "/v1/agent/me", 200, {{"success", true}});
  run->command(SetAvailable{});
  EXPECT_EQ(run->notes().back(), "desk: desk: answer had no data");
  script("GET", "/v1/agent/me", 401, {{"success", false}});
  run->command(SetAvailable{});
  EXPECT_EQ(run->outcome(), DeskOutcome::DeviceSignedOut);
}

TEST_F(DeskAgainstEngine, LobbyShowsConnectedEvenWhenTheDeskCannotBeLoaded) {
  // A fresh run whose first load fails, then a reconnect whose load fails too.
  script("GET", "/v1/agent/me", 500, {{"success", false}, {"message", "busy"}});
  SetUp();
  EXPECT_EQ(run->window->last("connected "), "true");
  run->lobby().events.push(room::Reconnecting{});
  run->settle();
  EXPECT_EQ(run->window->last("connected "), "false");
  // The first 500 was used up by the first load, so the load after the reconnect needs one of its
  // own.
  script("GET", "/v1/agent/me", 500, {{"success", false}, {"message", "busy"}});
  run->lobby().events.push(room::Reconnected{});
  run->settle();
  EXPECT_EQ(run->window->last("connected "), "true");
  EXPECT_EQ(run->notes().back(), "desk: busy");
}

}  // namespace
}  // namespace talvenne::desk::test
