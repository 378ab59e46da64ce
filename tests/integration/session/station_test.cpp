// The station phase and the sign-outs, with real rooms on the media stand-in.
#include "session_fixture.h"

namespace talvenne::session::test {
namespace {

const std::string shift_started = R"({"type":"shift","deviceId":"another-device","state":"started"})";
const std::string shift_ended = R"({"type":"shift","deviceId":"dev-1","state":"ended"})";
const std::string signed_out = "This computer was signed out. Ask for a new code on your dashboard to connect again.";

Json on_shift() {
  return {{"success", true},
          {"data",
           {{"name", "Front desk 2"},
            {"business", "Velmora Demo Ltd"},
            {"onShift", {{"name", "Ada Byron"}, {"since", "2026-05-01T08:30:00Z"}}}}}};
}

class Station : public SessionWithRooms {
 public:
  void SetUp() override {
    SessionWithRooms::SetUp();
    engine.set_device({{"kind", "STATION"}});
  }
  std::size_t polls() const { return count("GET", "/v1/agent/station"); }
};

TEST_F(Station, NobodyOnShiftThenAShiftSignalThenTheDeskThenBackToTheStation) {
  start();
  pair();
  ASSERT_TRUE(screen_is("station"));
  EXPECT_EQ(prop("station_name"), "Front desk 2");
  EXPECT_EQ(prop("business_name"), "Velmora Demo Ltd");
  EXPECT_EQ(tray_label(), "Offline");

  // Commands other than SignOut do nothing while the station waits.
  commands.push(desk::NewCall{});
  settle();
  EXPECT_EQ(prop("screen"), "station");

  // A shift started for any device ends the wait long before its 30 s: the clock never moves.
  engine.script({{"method", "GET"}, {"path", "/v1/agent/station"}, {"json", on_shift()}});
  ASSERT_TRUE(signal_until("station-1", shift_started, [&] { return polls() >= 2; }));
  ASSERT_TRUE(screen_is("idle"));
  EXPECT_TRUE(flag("station_mode"));
  EXPECT_TRUE(prop("shift_line").starts_with("Ada Byron on shift since ")) << prop("shift_line");

  // The shift ends: the station screen is up at once, while the next poll waits for its answer.
  engine.script({{"method", "GET"}, {"path", "/v1/agent/station"}, {"delayMs", 3000}});
  ASSERT_TRUE(signal_until("lobby-agent-1", shift_ended, [&] { return prop("screen") == "station"; }));
  EXPECT_EQ(prop("station_name"), "Front desk 2");
}

// The program started during a shift, so no poll has found nobody on shift yet: the station's
// texts come from the poll that found the agent, and the tray leaves the agent with the shift.
TEST_F(Station, AShiftThatEndsShowsTheStationAndItsTrayBeforeTheNextPollIsAnswered) {
  engine.script({{"method", "GET"}, {"path", "/v1/agent/station"}, {"json", on_shift()}});
  start();
  pair();
  ASSERT_TRUE(screen_is("idle"));
  ASSERT_TRUE(until([&] { return tray_label() == "Available"; }, 30s));  // the lobby is joined
  // Every later poll fails: only the shift's end decides what shows meanwhile.
  engine.script({{"method", "GET"},
                 {"path", "/v1/agent/station"},
                 {"times", 1000},
                 {"status", 500},
                 {"json", {{"success", false}}}});
  ASSERT_TRUE(signal_until("lobby-agent-1", shift_ended, [&] { return prop("screen") == "station"; }));
  EXPECT_EQ(prop("station_name"), "Front desk 2");
  EXPECT_EQ(prop("business_name"), "Velmora Demo Ltd");
  EXPECT_TRUE(until([&] { return tray_label() == "Offline"; }));
  EXPECT_TRUE(until([&] { return polls() == 2; }));
}

// A sign-out pressed while the poll is under way is still carried out when that poll finds
// someone on shift: the desk never opens for them.
TEST_F(Station, ASignOutPressedWhileThePollFindsSomeoneOnShiftSignsOut) {
  // The answer is held long enough for the test to queue the sign-out behind the poll.
  engine.script({{"method", "GET"}, {"path", "/v1/agent/station"}, {"delayMs", 3000}, {"json", on_shift()}});
  start();
  pair();
  ASSERT_TRUE(until([&] { return polls() == 1; }));
  commands.push(desk::NewCall{});
  commands.push(desk::SignOut{});
  ASSERT_TRUE(until([&] { return prop("pairing_error") == signed_out; }, 20s));
  EXPECT_EQ(prop("screen"), "pairing");
  EXPECT_EQ(count("DELETE", "/v1/agent/device"), 1u);
  EXPECT_FALSE(stored());
}

TEST_F(Station, WithoutASignalTheNextPollComesAfterThirtySeconds) {
  start();
  pair();
  ASSERT_TRUE(screen_is("station"));
  // The wait's deadline is set once the room attempt is over (the room's own timers sleep on the
  // clock too, so the test looks for that deadline rather than count the sleepers).
  ASSERT_TRUE(until([&] { return count("POST", "/v1/agent/station-token") == 1; }));
  // On a loaded machine the join can take seconds: wait for the server to count us in first.
  ASSERT_TRUE(until(
      [&] {
        const auto room = media.call("GET", "/rooms/station-1/participants");
        return room.status == 200 && !room.body["participants"].empty() &&
               room.body["participants"][0]["state"] == "active";
      },
      30s));
  ASSERT_TRUE(until([&] { return clock->sleeping_until(clock->now() + 30s); }, 30s)) << "the 30 s wait begun";
  clock->advance(29s);
  settle();
  EXPECT_EQ(polls(), 1u);
  clock->advance(1s);
  EXPECT_TRUE(until([&] { return polls() == 2; }));
}

// A failed poll is retried every 5 s, showing nothing. `recovers`: the third poll is answered.
void retried_after_five_seconds(Station& t, Json failure, bool recovers = true) {
  failure["method"] = "GET";
  failure["path"] = "/v1/agent/station";
  failure["times"] = recovers ? 2 : 1000;
  t.engine.script(failure);
  t.start();
  t.pair();
  for (int pause = 0; pause < 2; ++pause) {
    SCOPED_TRACE(pause);
    // The pause starts once the failed poll is over (a dropped connection may be tried twice).
    ASSERT_TRUE(t.until([&] { return t.clock->sleepers() == 1; }));
    const auto before = t.polls();
    t.clock->advance(4900ms);
    t.settle();
    EXPECT_EQ(t.polls(), before);
    EXPECT_EQ(t.prop("screen"), "pairing");  // the busy pairing screen stays up
    t.clock->advance(100ms);
    ASSERT_TRUE(t.until([&] { return t.polls() > before; }));
  }
  if (recovers) {
    ASSERT_TRUE(t.screen_is("station"));
    EXPECT_EQ(t.polls(), 3u);
  } else {
    t.settle();
    EXPECT_EQ(t.prop("screen"), "pairing");
  }
}

TEST_F(Station, APollAnswered500IsRetriedAfterFiveSeconds) {
  retried_after_five_seconds(*this, {{"status", 500}, {"json", {{"success", false}}}});
}

TEST_F(Station, AnUnreadablePollAnswerIsRetriedAfterFiveSeconds) {
  retried_after_five_seconds(*this, {{"status", 502}, {"raw", "<html>bad gateway</html>"}});
}

// Every connection dropped with no answer: an engine out of reach.
TEST_F(Station, AnUnreachableEngineIsRetriedEveryFiveSeconds) {
  retried_after_five_seconds(*this, {{"close", true}}, false);
}

TEST_F(Station, SignOutDuringThePauseAfterAFailedPoll) {
  engine.script({{"method", "GET"}, {"path", "/v1/agent/station"}, {"status", 500}, {"json", {{"success", false}}}});
  start();
  pair();
  ASSERT_TRUE(until([&] { return polls() == 1; }));
  ASSERT_TRUE(until([&] { return clock->sleepers() == 1; }));  // the pause, which the clock never ends
  commands.push(desk::SignOut{});
  ASSERT_TRUE(until([&] { return count("DELETE", "/v1/agent/device") == 1; }));
  ASSERT_TRUE(until([&] { return prop("pairing_error") == signed_out; }));
  EXPECT_EQ(prop("screen"), "pairing");
  EXPECT_FALSE(stored());
}

TEST_F(Station, ClosedCommandsDuringThePauseAfterAFailedPollEndTheSession) {
  engine.script({{"method", "GET"}, {"path", "/v1/agent/station"}, {"status", 500}, {"json", {{"success", false}}}});
  start();
  pair();
  ASSERT_TRUE(until([&] { return polls() == 1; }));
  ASSERT_TRUE(until([&] { return clock->sleepers() == 1; }));  // the pause, which the clock never ends
  commands.end();                                              // the pairing codes stay open
  EXPECT_TRUE(until([&] { return ended.load(); }));
  EXPECT_EQ(polls(), 1u);
  EXPECT_TRUE(stored());
}

TEST_F(Station, APollAnsweredWith401SignsOutWithoutForgettingTheDevice) {
  start();
  pair();
  ASSERT_TRUE(screen_is("station"));
  engine.script({{"method", "GET"},
                 {"path", "/v1/agent/station"},
                 {"status", 401},
                 {"json", {{"success", false}, {"message", "unauthorised"}}}});
  // The room's own timers sleep on the clock too: step time on until the wait ends and the poll
  // meets the refusal.
  ASSERT_TRUE(until([&] { return count("POST", "/v1/agent/station-token") == 1; }));
  ASSERT_TRUE(until(
      [&] {
        clock->advance(1s);
        return prop("screen") == "pairing";
      },
      20s));
  EXPECT_EQ(prop("pairing_error"), signed_out);
  EXPECT_EQ(count("DELETE", "/v1/agent/device"), 0u);
  EXPECT_FALSE(stored());
  EXPECT_EQ(tray_label(), "Offline");  // a station sign-out leaves the tray as it was
}

TEST_F(Station, SignOutOnTheStationScreenEvenWhenTheEngineCannotForget) {
  engine.script({{"method", "DELETE"}, {"path", "/v1/agent/device"}, {"status", 500}, {"json", {{"success", false}}}});
  start();
  pair();
  ASSERT_TRUE(screen_is("station"));
  ASSERT_TRUE(until([&] { return count("POST", "/v1/agent/station-token") == 1; }));
  commands.push(desk::SignOut{});
  ASSERT_TRUE(until([&] { return prop("pairing_error") == signed_out; }));
  EXPECT_EQ(prop("screen"), "pairing");
  EXPECT_EQ(count("DELETE", "/v1/agent/device"), 1u);
  EXPECT_FALSE(stored());
  EXPECT_EQ(tray_label(), "Offline");
}

// A personal computer: the desk's sign-out, and a new pairing in the same run.
TEST_F(SessionWithRooms, SignOutFromTheDeskThenANewPairingInTheSameRun) {
  engine.set_device({{"kind", "station"}});  // lower case: a personal computer
  start();
  ASSERT_TRUE(screen_is("pairing"));
  // Queued while pairing: not the new device's, so dropped, the sign-out too.
  commands.push(desk::NewCall{});
  commands.push(desk::SignOut{});
  pair();
  ASSERT_TRUE(screen_is("idle"));
  EXPECT_FALSE(flag("station_mode"));
  ASSERT_TRUE(until([&] { return flag("connected"); }, 30s));  // a room join, slow on a busy machine
  settle();
  EXPECT_EQ(prop("screen"), "idle");
  EXPECT_EQ(count("GET", "/v1/agent/station"), 0u);

  commands.push(desk::SignOut{});
  ASSERT_TRUE(until([&] { return prop("pairing_error") == signed_out; }));
  EXPECT_EQ(prop("screen"), "pairing");
  EXPECT_EQ(count("DELETE", "/v1/agent/device"), 1u);
  EXPECT_FALSE(stored());
  EXPECT_TRUE(until([&] { return tray_label() == "Connecting…"; }));

  engine.set_device({{"kind", "PERSONAL"}});
  codes.push("1");
  ASSERT_TRUE(until([&] { return prop("pairing_error") == "The code has 6 digits."; }));
  pair("222333");
  ASSERT_TRUE(screen_is("idle"));
  EXPECT_TRUE(until([&] { return flag("connected"); }, 30s));
}

// The read begun beside the session decides only the first screen: after a sign-out the vault is
// read again. The test's own vault shows the read goes to the session's store.
TEST_F(SessionWithRooms, AVaultReadAheadDecidesOnlyTheFirstScreen) {
  vault = std::make_shared<StubbornVault>();
  start();
  pair();
  stop();
  vault_read_ahead = true;
  window.set_screen(QString());
  start();
  ASSERT_TRUE(screen_is("idle"));
  commands.push(desk::SignOut{});
  ASSERT_TRUE(until([&] { return prop("pairing_error") == signed_out; }));
  settle(1s);
  EXPECT_EQ(prop("screen"), "pairing");
  EXPECT_FALSE(stored());
}

// A vault entry that survives the sign-out is not used again: the pairing screen stays.
TEST_F(SessionWithRooms, ASignedOutEntryThatCannotBeDeletedStillBringsPairing) {
  auto stubborn = std::make_shared<StubbornVault>();
  stubborn->refuse_removal = true;
  vault = stubborn;
  start();
  pair();
  ASSERT_TRUE(screen_is("idle"));
  commands.push(desk::SignOut{});
  ASSERT_TRUE(until([&] { return prop("pairing_error") == signed_out; }));
  settle(1s);
  EXPECT_EQ(prop("screen"), "pairing");
  EXPECT_TRUE(stubborn->text.has_value());
  EXPECT_LE(count("POST", "/v1/agent/lobby-token"), 1u);  // no second desk run
}

}  // namespace
}  // namespace talvenne::session::test
