// The desk against the engine stand-in, what comes to it: each lobby signal's guards, notes, posts
// and requests (exact paths and bodies), the signals that end the run, and the call room's events.
// Rooms are the test's own; the engine requests are real.
#include "desk_engine_fixture.h"

namespace talvenne::desk::test {
namespace {

// One lobby signal sent to a desk in a given state, with the complete lists of notes, posts and
// requests it may cause; an empty list means that nothing of that kind happens. `sender` is set
// only in the rows where the signal comes from a participant.
struct SignalCase {
  const char* name;
  Before before;
  std::string signal;
  Strings notes;
  Strings posts;  // besides notes and headers
  Strings requests;
  bool ringing_after;
  std::optional<std::string> sender = std::nullopt;
};

// Neighbouring rows differ in one thing to pin down a guard: the same ring is shown when idle,
// dropped during a call and dropped when agent-7 sent it. An outgoing call out-2 that meets the
// ringing call-1 is hung up, but one that names call-1 itself is ignored. The config row reloads
// the desk, and a header that follows is left out by new_screen_posts.
TEST_F(DeskAgainstEngine, SignalsTheirGuardsNotesAndPosts) {
  const SignalCase table[] = {
      {"ring", Before::Idle, ring("call-2"), {"ring +447700900123"}, {"ringing +447 700 900 123||||Sales"}, {}, true},
      {"ring replaces a ringing one",
       Before::Ringing,
       ring("call-2"),
       {"ring +447700900123"},
       {"ringing +447 700 900 123||||Sales"},
       {},
       true},
      {"ring during a call", Before::InCall, ring("call-2"), {}, {}, {}, false},
      {"ring forged by a participant", Before::Idle, ring("call-2"), {}, {}, {}, false, "agent-7"},
      {"outgoing",
       Before::Idle,
       R"({"type":"outgoing","callId":"out-1","to":"+447700900555","name":"Kim"})",
       {"calling Kim", "in call room call-out-1, mic on"},
       {"dialing Kim|+447 700 900 555||", "in-call Kim|unanswered"},
       {"POST /v1/agent/calls/out-1/join"},
       true},
      {"outgoing while ringing is hung up",
       Before::Ringing,
       R"({"type":"outgoing","callId":"out-2","to":"+447700900555"})",
       {},
       {},
       {"POST /v1/agent/calls/out-2/hangup"},
       true},
      {"outgoing for the ringing call",
       Before::Ringing,
       R"({"type":"outgoing","callId":"call-1","to":"+447700900555"})",
       {},
       {},
       {},
       true},
      {"outgoing for the call in progress",
       Before::InCall,
       R"({"type":"outgoing","callId":"call-1","to":"+447700900555"})",
       {},
       {},
       {},
       false},
      {"answered, current call", Before::InCall, for_call("call_answered", "call-1"), {}, {}, {}, false},
      {"answered, other call", Before::InCall, for_call("call_answered", "call-9"), {}, {}, {}, false},
      {"recording, current call", Before::InCall, for_call("call_recording", "call-1"), {}, {"recording"}, {}, false},
      {"recording, other call", Before::InCall, for_call("call_recording", "call-9"), {}, {}, {}, false},
      {"ended, current call",
       Before::InCall,
       for_call("call_ended", "call-1"),
       {"call ended by the other side", "call ended"},
       {"screen idle"},
       {},
       false},
      {"ended, other call", Before::InCall, for_call("call_ended", "call-9"), {}, {}, {}, false},
      {"ring cancel without reason",
       Before::Ringing,
       for_call("ring_cancel", "call-1"),
       {"ring stopped: "},
       {"screen idle"},
       {},
       false},
      {"ring cancel with reason",
       Before::Ringing,
       R"({"type":"ring_cancel","callId":"call-1","reason":"caller hung up"})",
       {"ring stopped: caller hung up"},
       {"screen idle"},
       {},
       false},
      {"ring cancel, other call", Before::Ringing, for_call("ring_cancel", "call-9"), {}, {}, {}, true},
      {"shift ended, other device",
       Before::Idle,
       R"({"type":"shift","deviceId":"dev-9","state":"ended"})",
       {},
       {},
       {},
       false},
      {"shift started, this device",
       Before::Idle,
       R"({"type":"shift","deviceId":"dev-1","state":"started"})",
       {},
       {},
       {},
       false},
      {"revoked, other device", Before::Idle, R"({"type":"device_revoked","deviceId":"dev-9"})", {}, {}, {}, false},
      {"config",
       Before::Idle,
       R"({"type":"config","version":7,"changed":["lines","privacy"]})",
       {"settings changed: lines, privacy (v7)"},
       {},
       {"GET /v1/agent/me"},
       false},
      {"unknown type", Before::Idle, R"({"type":"weather","sky":"grey"})", {}, {}, {}, false},
      {"no type", Before::Idle, R"({"callId":"call-2"})", {}, {}, {}, false},
      {"plain text", Before::Idle, "ring ring", {}, {}, {}, false},
      {"revoked, forged by a participant",
       Before::Idle,
       R"({"type":"device_revoked","deviceId":"dev-1"})",
       {},
       {},
       {},
       false,
       "agent-7"},
  };
  for (const auto& c : table) {
    // GoogleTest calls SetUp once per test, so each row calls it again for a new DeskRun. The
    // engine and its request log live on through all rows, which is why bring must mark the
    // position last: the accept that leads to InCall is not counted against the row.
    SetUp();
    bring(c.before);
    signal(c.signal, c.sender);
    EXPECT_EQ(new_notes(), c.notes) << c.name;
    EXPECT_EQ(new_screen_posts(), c.posts) << c.name;
    EXPECT_EQ(new_requests(), c.requests) << c.name;
    EXPECT_EQ(run->ringing(), c.ringing_after) << c.name;
    // Signals that end the run have their own test below, so each row here must leave it running.
    EXPECT_FALSE(run->ended()) << c.name;
  }
}

// The rows share one run and build on each other, so their order matters. The first makes the
// agent AWAY, and the next two still expect AWAY: a team mate's AVAILABLE does not touch the
// agent's own status. The last number follows the queue and moves from 1 to 4 with `waiting`.
TEST_F(DeskAgainstEngine, SignalsThatChangeTheDeskRebuildTheHeader) {
  const std::pair<const char*, const char*> table[] = {
      {R"({"type":"status","status":"AWAY","online":true})", "true AWAY 1"},
      {R"({"type":"team","ref":"mate-1","status":"AVAILABLE","online":true})", "true AWAY 1"},
      {R"({"type":"queue","departmentId":"dep-sales","waiting":4,"callers":[]})", "true AWAY 4"},
  };
  for (auto [json, header] : table) {
    mark();
    signal(json);
    Strings headers;
    for (auto& p : new_posts())
      if (p.starts_with("header ")) headers.push_back(p.substr(7));
    // Comparing the whole list also fails when one signal posts two headers.
    EXPECT_EQ(headers, Strings{header}) << json;
  }
}

TEST_F(DeskAgainstEngine, ShiftEndAndRevocationEndTheRun) {
  signal(R"({"type":"shift","deviceId":"dev-1","state":"ended"})");
  EXPECT_EQ(run->outcome(), DeskOutcome::ShiftEnded);
  EXPECT_EQ(run->notes().back(), "the shift on this computer ended");
  // The first signal ended the run, so the second needs a new one.
  SetUp();
  signal(R"({"type":"device_revoked","deviceId":"dev-1"})");
  EXPECT_EQ(run->outcome(), DeskOutcome::DeviceSignedOut);
  EXPECT_EQ(run->notes().back(), "this computer was removed on the dashboard");
}

// The caller is recognised by an identity that begins with sip_, underscore included: when
// sip_4930123 leaves, the call ends, while sipster and sip are only noted as having left. A
// Disconnected event ends the call as well, without the note that the caller hung up.
TEST_F(DeskAgainstEngine, CallRoomEventsFollowTheSipRule) {
  struct Case {
    room::RoomEvent event;
    Strings notes;
    bool ends;
  };
  const Case table[] = {
      {room::ParticipantDisconnected{"sip_4930123"}, {"the caller hung up", "call ended"}, true},
      {room::ParticipantDisconnected{"sipster"}, {"left: sipster"}, false},
      {room::ParticipantDisconnected{"sip"}, {"left: sip"}, false},
      {room::TrackSubscribed{"sip_4930123", "TR_1"}, {"hearing sip_4930123"}, false},
      {room::Disconnected{"RoomDeleted"}, {"call ended"}, true},
  };
  for (const auto& c : table) {
    SetUp();
    bring(Before::InCall);
    run->call_room().events.push(c.event);
    run->settle();
    EXPECT_EQ(new_notes(), c.notes);
    EXPECT_EQ(run->call_room().closed, c.ends);
    // The caller leaving is the engine's business already: no hang-up is asked for.
    EXPECT_EQ(new_requests(), Strings{});
  }
  // The event stream can also stop without a Disconnected event. That counts as the end of the
  // call too, with the same note and an idle screen; it stands outside the table because there is
  // no event to push.
  SetUp();
  bring(Before::InCall);
  run->call_room().events.end();
  run->settle();
  EXPECT_EQ(new_notes(), Strings{"call ended"});
  EXPECT_EQ(run->window->last("screen "), "idle");
}

}  // namespace
}  // namespace talvenne::desk::test
