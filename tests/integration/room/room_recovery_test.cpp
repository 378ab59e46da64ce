// A call that loses its media path and comes back, against a stand-in that fails media as a
// LiveKit server does (its ICE timeouts shortened here: failed 8 s after the client was last
// heard, the participant closed 2 s later): a stall noticed by the client within seconds and
// over when the path is back, a stall long enough for the server to close the participant
// rejoined in full, the server's own request to resume obeyed, refreshed tokens used, and a
// silent caller taken for no stall.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

#include "call_fixture.h"
#include "room/media_runtime.h"

namespace talvenne::test {
namespace {

using Ms = std::chrono::milliseconds;

class RoomRecovery : public CallFixture {
 protected:
  static MediaServer::Options server_options() {
    MediaServer::Options options;
    // The server's checks of an idle path shortened too, so its silence ends soon after a stall.
    options.args = {"--ice-disconnected-ms",   "5000", "--ice-failed-ms",    "2000", "--ice-keepalive-ms", "500",
                    "--disconnect-cleanup-ms", "2000", "--token-refresh-ms", "1500"};
    return options;
  }
  static void SetUpTestSuite() { server = new MediaServer(server_options()); }
  static void TearDownTestSuite() { delete server; }
  // A new server on the crashed one's address, knowing nothing of the old rooms.
  static void restart() {
    auto* next = new MediaServer(server->same_address(server_options()));
    delete server;
    server = next;
  }
  // The stand-in's failure, as started above.
  static constexpr std::chrono::milliseconds server_ice_failed{8000};

  // A call with audio both ways already flowing (the caller plays 600 Hz).
  Call flowing_call(const std::string& room_name, room::RoomOptions options = {}) {
    options.server_ice_failed = server_ice_failed;
    auto call = start_call(room_name, std::move(options));
    if (!call.client || !call.peer) return call;
    EXPECT_TRUE(peer_event(*call.peer, "track_subscribed"));
    peer_command(*call.peer, {{"cmd", "publish_sine"}, {"hz", 600}});
    EXPECT_TRUE(call.client->wait<room::TrackSubscribed>(15s));
    EXPECT_TRUE(tone_440(heard_until(*call.peer, tone_440)));
    EXPECT_TRUE(played_600());
    return call;
  }
  bool played_600() {
    auto samples = played_tone(600);
    return rms(samples) > 0.02 && std::abs(dominant_frequency(samples, 48000) - 600.0) < 5.0;
  }
  void stall(const std::string& room_name, int ms, bool signal = false) {
    server->control("POST", "/rooms/" + room_name + "/participants/agent/stall", {{"ms", ms}, {"signal", signal}});
  }
  Json log_of(const std::string& room_name, const std::string& type) {
    return server->control("GET", "/rooms/" + room_name + "/log?identity=agent&type=" + type)["entries"];
  }
  // The call is back: audio both ways.
  void expect_audio_both_ways(Call& call) {
    EXPECT_TRUE(tone_440(heard_until(*call.peer, tone_440))) << "the caller does not hear us";
    EXPECT_TRUE(played_600()) << "we do not hear the caller";
  }
};

// The stall figure: how long the path had gone unheard when the room said it is reconnecting
// (media only stalled, the signalling lives), five times over, on the room's own clock: the
// room's watch is what is bounded, not how late a loaded machine runs the stand-in's stall or
// this test's wait. Each notice comes while the stall lasts (after it the path is heard again),
// and each time the call comes back with the path, on the same connections (the server never
// failed them: nothing to resume). The median goes to the log, beside the wall time.
TEST_F(RoomRecovery, AStalledPathIsNoticedWithinFiveSecondsAndTheCallComesBack) {
  auto call = flowing_call("stall");
  ASSERT_TRUE(call.client && call.peer);
  std::vector<long> figures;
  std::vector<long> wall;
  for (int n = 0; n < 5; ++n) {
    const auto stalled_at = std::chrono::steady_clock::now();
    // Shorter than the server's failure, its silence before and after included.
    stall("stall", 5500);
    auto reconnecting = call.client->wait<room::Reconnecting>(15s);
    ASSERT_TRUE(reconnecting) << "stall " << n;
    wall.push_back(std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - stalled_at).count());
    figures.push_back(reconnecting->unheard_for.count());
    EXPECT_GT(reconnecting->unheard_for, Ms(0)) << "stall " << n << " not reported as a stall";
    ASSERT_TRUE(call.client->wait<room::Reconnected>(40s)) << "stall " << n;
    // Back: audio both ways again before the next stall.
    expect_audio_both_ways(call);
  }
  auto median = [](std::vector<long> v) {
    std::sort(v.begin(), v.end());
    return v[2];
  };
  std::cout << "stall noticed after (ms unheard): median " << median(figures) << " of";
  for (long f : figures) std::cout << ' ' << f;
  std::cout << "; wall time from the stall: median " << median(wall) << " of";
  for (long f : wall) std::cout << ' ' << f;
  std::cout << std::endl;
  RecordProperty("stall_to_reconnecting_median_ms", std::to_string(median(figures)));
  EXPECT_LT(median(figures), 5000);
  EXPECT_TRUE(log_of("stall", "resume").empty())
      << "resumed what was not broken; the server's failures: " << log_of("stall", "media_failed").dump();
  EXPECT_EQ(log_of("stall", "join").size(), 1u) << "rejoined what was not broken";
}

// Media and signalling stalled past the server's failure: the resumes meanwhile cannot bring back
// the publisher connection the server failed, and the full rejoin brings the call back.
TEST_F(RoomRecovery, AStallThatOutlastsTheParticipantEndsInAFullRejoin) {
  auto call = flowing_call("long-stall");
  ASSERT_TRUE(call.client && call.peer);
  const std::string sid = agent_in("long-stall")["sid"];
  stall("long-stall", 14000, true);
  ASSERT_TRUE(call.client->wait<room::Reconnecting>(10s));
  ASSERT_TRUE(call.client->wait<room::Reconnected>(60s));
  EXPECT_FALSE(log_of("long-stall", "media_failed").empty());
  EXPECT_EQ(log_of("long-stall", "join").size(), 2u);
  Json agent;
  for (int i = 0; i < 200 && (agent.is_null() || agent["tracks"].empty()); ++i, loop.spin(25ms))
    agent = agent_in("long-stall");
  ASSERT_FALSE(agent.is_null());
  EXPECT_NE(agent["sid"], sid);
  expect_audio_both_ways(call);
}

// With our own stall watch slower than the server, the server's failure is what tells us: its
// leave asking for a resume is obeyed, our publisher's ICE restarted with it (the server failed
// that connection and keeps it failed until then), and the call comes back on the same session
// once the path does.
TEST_F(RoomRecovery, TheServersRequestToResumeAfterAMediaFailureIsObeyed) {
  room::RoomOptions options;
  options.stall_timeout = 10s;
  auto call = flowing_call("server-failed", options);
  ASSERT_TRUE(call.client && call.peer);
  const std::string sid = agent_in("server-failed")["sid"];
  stall("server-failed", 10000);
  ASSERT_TRUE(call.client->wait<room::Reconnecting>(30s));
  ASSERT_TRUE(call.client->wait<room::Reconnected>(60s));
  expect_audio_both_ways(call);
  EXPECT_FALSE(log_of("server-failed", "media_failed").empty());
  EXPECT_GE(log_of("server-failed", "resume").size(), 1u);
  EXPECT_EQ(log_of("server-failed", "join").size(), 1u) << "rejoined in full";
  EXPECT_EQ(agent_in("server-failed").value("sid", ""), sid);
}

// The server restarts the subscriber's ICE on a resume; when that fails it asks for a full
// reconnect (a leave with RECONNECT) and closes the participant. Asked mid-resume (the resume
// still waiting for the stalled path), the room joins again at once instead of resuming again
// into a refusal.
TEST_F(RoomRecovery, AFullReconnectAskedForDuringAResumeIsAFullRejoin) {
  auto call = flowing_call("restart-failed");
  ASSERT_TRUE(call.client && call.peer);
  server->control("POST", "/rooms/restart-failed/participants/agent/fail_restart");
  // The signalling lost, the media alive: the room resumes, and that resume's restart fails.
  server->control("POST", "/rooms/restart-failed/participants/agent/drop");
  // The resume may say it reconnected before the server's leave comes; the rejoin follows it.
  for (int cycle = 0; cycle < 3 && log_of("restart-failed", "join").size() < 2; ++cycle) {
    ASSERT_TRUE(call.client->wait<room::Reconnecting>(15s)) << "cycle " << cycle;
    ASSERT_TRUE(call.client->wait<room::Reconnected>(40s)) << "cycle " << cycle;
  }
  ASSERT_EQ(log_of("restart-failed", "restart_failed").size(), 1u) << "the resume did not meet the failed restart";
  EXPECT_EQ(log_of("restart-failed", "join").size(), 2u);
  EXPECT_TRUE(log_of("restart-failed", "resume_refused").empty()) << "resumed again after the server asked to rejoin";
  expect_audio_both_ways(call);
}

// A server that dies and comes back on its address knows nobody: everyone rejoins the room it
// makes anew, each at their own pace. Whoever rejoins, before us (the caller, most often) or after
// us, never left; someone who never comes back is reported gone once their time is up.
TEST_F(RoomRecovery, AfterAServerRestartOnlyWhoeverDoesNotComeBackIsReportedGone) {
  room::RoomOptions options;
  options.return_timeout = 8s;
  auto call = flowing_call("restart", options);
  ASSERT_TRUE(call.client && call.peer);
  auto join_as = [&](const std::string& identity) {
    auto peer = std::make_unique<Peer>();
    peer_command(*peer, {{"cmd", "join"}, {"url", server->url()}, {"token", server->token(identity, "restart")}});
    return peer;
  };
  auto listener = join_as("listener");
  auto late = join_as("late");
  for (const char* identity : {"listener", "late"}) {
    ASSERT_TRUE(call.client->wait<room::ParticipantConnected>(
        15s, [&](const room::ParticipantConnected& p) { return p.identity == identity; }));
  }

  server->crash();
  // Gone with the old server: the listener for good, the late one until we are back.
  listener.reset();
  late.reset();
  restart();
  ASSERT_TRUE(call.client->wait<room::Reconnecting>(10s));
  ASSERT_TRUE(call.client->wait<room::Reconnected>(60s));
  EXPECT_EQ(log_of("restart", "join").size(), 1u) << "a rejoin, into a room made anew";
  late = join_as("late");
  // The caller rejoins too and hears our microphone again.
  ASSERT_TRUE(while_spinning(loop, [&] { return call.peer->wait_event("track_subscribed", 40s); }));
  expect_audio_both_ways(call);

  auto events = call.client->take_until(
      [](const room::RoomEvent& e) {
        auto* left = std::get_if<room::ParticipantDisconnected>(&e);
        return left && left->identity == "listener";
      },
      20s);
  ASSERT_TRUE(events) << "the listener that never came back was not reported gone";
  events->pop_back();
  for (const auto& e : *events) {
    if (auto* left = std::get_if<room::ParticipantDisconnected>(&e))
      ADD_FAILURE() << left->identity << " reported gone";
    if (auto* came = std::get_if<room::ParticipantConnected>(&e)) ADD_FAILURE() << came->identity << " reported new";
  }
}

// The token the server refreshed is the one a resume and then a full rejoin present.
TEST_F(RoomRecovery, AResumeAndARejoinUseTheRefreshedToken) {
  auto client = join_room(loop, *server, "agent", "refresh");
  ASSERT_TRUE(client);
  auto fingerprints = [&](const std::string& type) {
    std::vector<std::string> out;
    for (const auto& e : log_of("refresh", type)) out.push_back(e["token"]);
    return out;
  };
  // A refresh after the join and one at the interval.
  for (int i = 0; i < 400 && fingerprints("refresh_token").size() < 2; ++i) loop.spin(25ms);
  auto refreshed = fingerprints("refresh_token");
  ASSERT_GE(refreshed.size(), 2u);
  const std::string joined_with = fingerprints("join").at(0);
  auto is_refreshed = [&](const std::string& token) {
    refreshed = fingerprints("refresh_token");
    return token != joined_with && std::find(refreshed.begin(), refreshed.end(), token) != refreshed.end();
  };

  server->control("POST", "/rooms/refresh/participants/agent/drop");
  ASSERT_TRUE(client->wait<room::Reconnecting>(10s));
  ASSERT_TRUE(client->wait<room::Reconnected>(20s));
  ASSERT_EQ(fingerprints("resume").size(), 1u);
  EXPECT_TRUE(is_refreshed(fingerprints("resume")[0]));

  server->control("POST", "/rooms/refresh/participants/agent/drop", {{"resume", false}});
  ASSERT_TRUE(client->wait<room::Reconnecting>(10s));
  ASSERT_TRUE(client->wait<room::Reconnected>(20s));
  const auto joins = fingerprints("join");
  ASSERT_EQ(joins.size(), 2u);
  EXPECT_TRUE(is_refreshed(joins[1]));
}

// A caller who says nothing (digital silence: DTX frames) over a 30 s call is no stall.
TEST_F(RoomRecovery, ASilentCallerIsNoStall) {
  auto call = start_call("silent");
  ASSERT_TRUE(call.client && call.peer);
  ASSERT_TRUE(peer_event(*call.peer, "track_subscribed"));
  peer_command(*call.peer, {{"cmd", "publish_sine"}, {"hz", 0}});
  ASSERT_TRUE(call.client->wait<room::TrackSubscribed>(15s));
  EXPECT_FALSE(call.client->wait<room::Reconnecting>(30s));
  EXPECT_TRUE(log_of("silent", "resume").empty());
}

// A room that publishes nothing (the desk's lobby, here hearing a caller) has no publisher
// connection: its subscriber is still watched, a dropped socket is still resumed, a refused
// resume still rejoins in full, and no publisher is made along the way.
TEST_F(RoomRecovery, ARoomThatOnlyListensIsWatchedResumedAndRejoinedWithoutAPublisher) {
  // An earlier test's room may still be releasing its peer connections on GStreamer's threads.
  auto settled_at = [&](int count) {
    return loop.spin_until([count] { return room::live_peer_connections() == count; });
  };
  ASSERT_TRUE(settled_at(0)) << "an earlier room's peer connection was never freed";
  auto device = room::AudioDevice::open();
  ASSERT_TRUE(device) << device.error().message;
  room::RoomOptions options;
  options.speakers = *device;
  // A client that sends no audio is heard by the server only now and then (its ICE checks and
  // reports), so a server's failure can come soon after a stall begins: a watch quicker than that.
  options.stall_timeout = 2s;
  options.server_ice_failed = server_ice_failed;
  auto client = join_room(loop, *server, "agent", "listening", options);
  ASSERT_TRUE(client);
  Peer peer;
  peer_command(peer, {{"cmd", "join"}, {"url", server->url()}, {"token", server->token("sip_1", "listening")}});
  peer_command(peer, {{"cmd", "publish_sine"}, {"hz", 600}});
  ASSERT_TRUE(client->wait<room::TrackSubscribed>(15s));
  ASSERT_TRUE(played_600());
  EXPECT_EQ(room::live_peer_connections(), 1);
  auto data_arrives = [&](const std::string& payload) {
    server->control("POST", "/rooms/listening/data", {{"payload", payload}});
    auto data = client->wait<room::DataReceived>(10s);
    return data && std::string(data->payload.begin(), data->payload.end()) == payload;
  };

  // Shorter than the server's failure: only our own watch of the subscriber notices it, and it
  // is over when the path is back.
  stall("listening", 4000);
  ASSERT_TRUE(client->wait<room::Reconnecting>(10s)) << "the stall went unnoticed";
  EXPECT_TRUE(log_of("listening", "media_failed").empty()) << "the server noticed it first";
  ASSERT_TRUE(client->wait<room::Reconnected>(40s));
  EXPECT_EQ(log_of("listening", "join").size(), 1u);
  EXPECT_TRUE(played_600());
  EXPECT_TRUE(settled_at(1));

  struct Case {
    const char* name;
    bool resume;
  };
  for (const Case c : {Case{"resumed", true}, Case{"rejoined", false}}) {
    SCOPED_TRACE(c.name);
    const auto resumes = log_of("listening", "resume").size();
    const auto joins = log_of("listening", "join").size();
    server->control("POST", "/rooms/listening/participants/agent/drop", {{"resume", c.resume}});
    ASSERT_TRUE(client->wait<room::Reconnecting>(10s));
    ASSERT_TRUE(client->wait<room::Reconnected>(20s));
    EXPECT_EQ(log_of("listening", "resume").size(), resumes + (c.resume ? 1 : 0));
    EXPECT_EQ(log_of("listening", "join").size(), joins + (c.resume ? 0 : 1));
    EXPECT_TRUE(data_arrives(c.name));
    EXPECT_TRUE(played_600());
    EXPECT_TRUE(settled_at(1)) << "a publisher was made";
  }
}

}  // namespace
}  // namespace talvenne::test
