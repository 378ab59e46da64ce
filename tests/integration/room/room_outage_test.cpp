// The agent's network out for a while, against a stand-in with LiveKit's own ICE timings
// (disconnected after 10 s without a packet from us, failed 5 s later, the participant closed 5 s
// after that): the media path alone dead for 5, 8, 12 and 20 s in a call (the signalling alive),
// and a listening lobby's UDP dead for 20 s. The figures each prints: how long after the drop
// began the audio was back each way, and how long after the network came back a ring arrived.
#include <gtest/gtest.h>

#include <iostream>

#include "call_fixture.h"

namespace talvenne::test {
namespace {

using Ms = std::chrono::milliseconds;
using Steady = std::chrono::steady_clock;

long ms_since(Steady::time_point from) { return std::chrono::duration_cast<Ms>(Steady::now() - from).count(); }

class RoomOutage : public CallFixture {
 protected:
  static void SetUpTestSuite() { server = new MediaServer(); }
  static void TearDownTestSuite() { delete server; }

  void outage(const std::string& room_name, int ms, const std::string& signal = "pass",
              const std::string& connect = "pass") {
    server->control("POST", "/rooms/" + room_name + "/participants/agent/outage",
                    {{"ms", ms}, {"signal", signal}, {"connect", connect}});
  }
  bool played_600() {
    auto samples = played_tone(600);
    return rms(samples) > 0.02 && std::abs(dominant_frequency(samples, 48000) - 600.0) < 5.0;
  }
  // The server's ICE agent has just heard the agent on each of its connections.
  bool heard_by_server(const std::string& room_name) {
    const Json agent = agent_in(room_name);
    if (agent.is_null() || !agent.contains("media") || agent["media"].empty()) return false;
    for (const auto& [name, path] : agent["media"].items())
      if (path.value("state", "") != "connected" || path.value("silent_ms", 1 << 30) > 1000) return false;
    return true;
  }
  // Whether the caller has seen the agent leave since it was last asked.
  bool caller_saw_agent_leave(Peer& peer) {
    return while_spinning(loop,
                          [&] {
                            return peer.wait_event("participant_disconnected", 200ms,
                                                   [](const Json& e) { return e.value("identity", "") == "agent"; });
                          })
        .has_value();
  }
};

// A drop of the media path alone is over when the network is back: the connections, whose ICE
// the server has not failed, carry the call again at once, with no resume or rejoin for a drop
// shorter than the server's failure. A drop past it (20 s) is resumed as the server asks, both
// connections' ICE restarted until a restart meets the network, and back soon after it. The
// caller sees no leave either way.
TEST_F(RoomOutage, AMediaOnlyDropIsOverWhenTheNetworkIsBack) {
  auto call = start_call("media-drop");
  ASSERT_TRUE(call.client && call.peer);
  ASSERT_TRUE(peer_event(*call.peer, "track_subscribed"));
  peer_command(*call.peer, {{"cmd", "publish_sine"}, {"hz", 600}});
  ASSERT_TRUE(call.client->wait<room::TrackSubscribed>(15s));
  ASSERT_TRUE(tone_440(heard_until(*call.peer, tone_440)));
  ASSERT_TRUE(played_600());
  ASSERT_TRUE(loop.spin_until([&] { return heard_by_server("media-drop"); }, 30s));

  struct Case {
    int seconds;
    bool past_the_servers_failure;  // resumed as the server asks
  };
  for (const Case c : {Case{5, false}, Case{8, false}, Case{12, false}, Case{20, true}}) {
    SCOPED_TRACE(std::to_string(c.seconds) + " s drop");
    const auto joins = logged("media-drop", "join");
    const auto resumes = logged("media-drop", "resume");
    const auto dropped_at = Steady::now();
    outage("media-drop", c.seconds * 1000);
    // Listened for from the moment the network is back (a take during the drop only tells silence).
    loop.spin_until([&] { return ms_since(dropped_at) >= c.seconds * 1000; }, Ms(c.seconds * 1000 + 5000));
    long heard_ms = -1, played_ms = -1;
    for (int take = 0; take < 40 && (heard_ms < 0 || played_ms < 0); ++take) {
      if (heard_ms < 0 && tone_440(heard(*call.peer, 0.5))) heard_ms = ms_since(dropped_at);
      if (played_ms < 0) {
        auto samples = capture_speakers(loop, 0.5);
        if (rms(samples) > 0.02 && std::abs(dominant_frequency(samples, 48000) - 600.0) < 5.0)
          played_ms = ms_since(dropped_at);
      }
    }
    std::cout << "media drop of " << c.seconds << " s: the caller hears us again at " << heard_ms
              << " ms, we hear the caller at " << played_ms << " ms (takes of 0.5 s), resumes "
              << logged("media-drop", "resume") - resumes << ", rejoins " << logged("media-drop", "join") - joins
              << std::endl;
    EXPECT_GE(heard_ms, 0) << "the caller does not hear us again";
    EXPECT_GE(played_ms, 0) << "we do not hear the caller again";
    EXPECT_EQ(logged("media-drop", "join"), joins) << "rejoined in full";
    if (c.past_the_servers_failure)
      EXPECT_GT(logged("media-drop", "resume"), resumes) << "the server's request to resume was not obeyed";
    else
      EXPECT_EQ(logged("media-drop", "resume"), resumes) << "resumed what was not broken";
    EXPECT_FALSE(caller_saw_agent_leave(*call.peer)) << "the caller saw the agent leave";
    // Before the next drop, the room says it is connected again and the server has heard us on
    // both paths (else its silence would run on from this drop).
    EXPECT_TRUE(call.client->wait<room::Reconnected>(30s));
    ASSERT_TRUE(loop.spin_until([&] { return heard_by_server("media-drop"); }, 30s));
    while (call.client->wait<room::Reconnected>(0s)) {
    }
  }
}

// A lobby that only listens (nobody speaks, nothing published) loses its UDP for 20 s: past the
// server's failure, so it is resumed; the path is confirmed live before the room says connected,
// and a ring sent a second after the network is back arrives without the server having to fail
// the path a second time.
TEST_F(RoomOutage, AQuietLobbyComesBackWholeAfterADrop) {
  auto device = room::AudioDevice::open();
  ASSERT_TRUE(device) << device.error().message;
  room::RoomOptions options;
  options.speakers = *device;
  auto client = join_room(loop, *server, "agent", "quiet-lobby", options);
  ASSERT_TRUE(client);
  ASSERT_TRUE(loop.spin_until([&] { return agent_in("quiet-lobby").value("state", "") == "active"; }, 15s));
  server->control("POST", "/rooms/quiet-lobby/data", {{"payload", "before"}});
  ASSERT_TRUE(client->wait<room::DataReceived>(10s));

  const auto dropped_at = Steady::now();
  outage("quiet-lobby", 20000);
  loop.spin_until([&] { return ms_since(dropped_at) >= 21000; }, 30s);
  server->control("POST", "/rooms/quiet-lobby/data", {{"payload", "ring"}});
  auto ring = client->wait<room::DataReceived>(
      60s, [](const room::DataReceived& d) { return std::string(d.payload.begin(), d.payload.end()) == "ring"; });
  const long arrived_ms = ms_since(dropped_at) - 20000;
  ASSERT_TRUE(ring) << "the ring never came";
  std::cout << "lobby drop of 20 s: a ring sent 1 s after the network returned arrived " << arrived_ms
            << " ms after the return; media failures at the server " << logged("quiet-lobby", "media_failed")
            << std::endl;
  RecordProperty("lobby_ring_after_return_ms", std::to_string(arrived_ms));
  EXPECT_LE(logged("quiet-lobby", "media_failed"), 1u) << "the path was left dead until the server failed it again";
  // Connected, and what the room says is true: another ring arrives.
  server->control("POST", "/rooms/quiet-lobby/data", {{"payload", "again"}});
  EXPECT_TRUE(client->wait<room::DataReceived>(10s));
}

}  // namespace
}  // namespace talvenne::test
