// Audio both ways through the media stand-in, with the test run's sound server as the computer's
// microphone (a 440 Hz sine) and speakers; mute, DTMF, and losing the connection.
#include <gtest/gtest.h>

#include <filesystem>

#include "call_fixture.h"
#include "room/media_runtime.h"

namespace talvenne::test {
namespace {

class RoomMedia : public CallFixture {
 protected:
  static void SetUpTestSuite() { server = new MediaServer(); }
  static void TearDownTestSuite() { delete server; }
};

TEST_F(RoomMedia, MicrophoneReachesTheOtherSideAndMuteSilencesIt) {
  auto call = start_call("mic");
  ASSERT_TRUE(call.client && call.peer);
  auto subscribed = peer_event(*call.peer, "track_subscribed");
  ASSERT_TRUE(subscribed);
  EXPECT_EQ((*subscribed)["identity"], "agent");
  auto samples = heard_until(*call.peer, tone_440);
  ASSERT_GT(samples.size(), 24000u);
  EXPECT_GT(rms(samples), 0.02);
  EXPECT_NEAR(dominant_frequency(samples, 48000), 440.0, 5.0);

  call.mic->set_muted(true);
  ASSERT_TRUE(peer_event(*call.peer, "track_muted"));
  samples = heard_until(*call.peer, silent);
  EXPECT_LT(rms(samples), 0.005);

  call.mic->set_muted(false);
  ASSERT_TRUE(peer_event(*call.peer, "track_unmuted"));
  samples = heard_until(*call.peer, tone_440);
  EXPECT_GT(rms(samples), 0.02);
  EXPECT_NEAR(dominant_frequency(samples, 48000), 440.0, 5.0);

  auto log = server->control("GET", "/rooms/mic/log?identity=agent&type=mute")["entries"];
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0]["muted"], true);
  EXPECT_EQ(log[1]["muted"], false);
  // The server bound our RTP to the track by its cid: the track id our offer's msid carries.
  auto bound = server->control("GET", "/rooms/mic/log?identity=agent&type=track_bound")["entries"];
  ASSERT_EQ(bound.size(), 1u);
  EXPECT_EQ(bound[0]["by"], "cid");
  EXPECT_EQ(bound[0]["track_sid"], (*subscribed)["sid"]);
}

TEST_F(RoomMedia, AServerMuteIsReflectedAcknowledgedAndUndoneByTheAgent) {
  auto call = start_call("server-mute");
  ASSERT_TRUE(call.client && call.peer);
  ASSERT_TRUE(peer_event(*call.peer, "track_subscribed"));
  const Json agent = agent_in("server-mute");
  ASSERT_TRUE(agent.is_object() && agent["tracks"].size() == 1);
  const std::string sid = agent["tracks"][0]["sid"];
  server->room_service("MutePublishedTrack", "server-mute",
                       {{"room", "server-mute"}, {"identity", "agent"}, {"trackSid", sid}, {"muted", true}});
  auto muted = call.client->wait<room::LocalTrackMuted>(10s);
  ASSERT_TRUE(muted);
  EXPECT_EQ(muted->track_sid, sid);
  EXPECT_TRUE(muted->muted);
  EXPECT_TRUE(call.mic->muted());
  EXPECT_LT(rms(heard_until(*call.peer, silent)), 0.005);

  // An unmute from the server is refused (the room does not allow remote unmute): still muted.
  try {
    server->room_service("MutePublishedTrack", "server-mute",
                         {{"room", "server-mute"}, {"identity", "agent"}, {"trackSid", sid}, {"muted", false}});
    ADD_FAILURE() << "a remote unmute was taken";
  } catch (const std::runtime_error& refused) {
    EXPECT_NE(std::string(refused.what()).find("412"), std::string::npos) << refused.what();
  }
  EXPECT_FALSE(call.client->wait<room::LocalTrackMuted>(0ms));
  EXPECT_TRUE(call.mic->muted());
  // The agent's unmute works after it; the server saw our mute (the acknowledgement), then it.
  call.mic->set_muted(false);
  ASSERT_TRUE(peer_event(*call.peer, "track_unmuted"));
  EXPECT_TRUE(tone_440(heard_until(*call.peer, tone_440)));
  auto log = server->control("GET", "/rooms/server-mute/log?identity=agent&type=mute")["entries"];
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0]["track_sid"], sid);
  EXPECT_EQ(log[0]["muted"], true);
  EXPECT_EQ(log[1]["muted"], false);
}

TEST_F(RoomMedia, DtmfKeysArriveAsSipDtmf) {
  auto call = start_call("dtmf");
  ASSERT_TRUE(call.client && call.peer);
  ASSERT_TRUE(peer_event(*call.peer, "track_subscribed"));
  const std::pair<std::uint32_t, std::string> keys[] = {{1, "1"}, {10, "*"}, {11, "#"}};
  for (const auto& [code, digit] : keys) {
    auto sent = loop.run(call.client->room().publish_dtmf(code, digit));
    EXPECT_TRUE(sent) << sent.error().message;
  }
  for (const auto& [code, digit] : keys) {
    auto tone = peer_event(*call.peer, "dtmf");
    ASSERT_TRUE(tone) << digit;
    EXPECT_EQ((*tone)["code"], code);
    EXPECT_EQ((*tone)["digit"], digit);
    EXPECT_EQ((*tone)["identity"], "agent");
  }
  // The keypad has no A to D: a code past # is refused, never sent.
  auto refused = loop.run(call.client->room().publish_dtmf(12, "A"));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("out of range"), std::string::npos) << refused.error().message;
}

TEST_F(RoomMedia, TheOtherSideIsPlayedOnTheSpeakers) {
  auto call = start_call("speakers");
  ASSERT_TRUE(call.client && call.peer);
  peer_command(*call.peer, {{"cmd", "publish_sine"}, {"hz", 1000}});
  auto subscribed = call.client->wait<room::TrackSubscribed>(15s);
  ASSERT_TRUE(subscribed);
  EXPECT_EQ(subscribed->identity, "sip_1");
  EXPECT_EQ(subscribed->track_sid.rfind("TR_", 0), 0u);
  std::vector<float> samples;
  for (int take = 0; take < 10; ++take) {
    samples = capture_speakers(loop, 0.8);
    if (rms(samples) > 0.02 && std::abs(dominant_frequency(samples, 48000) - 1000.0) < 5.0) break;
  }
  ASSERT_GT(samples.size(), 24000u);
  EXPECT_GT(rms(samples), 0.02);
  EXPECT_NEAR(dominant_frequency(samples, 48000), 1000.0, 5.0);

  // The caller (libwebrtc) publishes with RED, as the server answers it, and we were offered the
  // caller's audio with RED first: heard all the same, as we take Opus alone.
  auto bound = server->control("GET", "/rooms/speakers/log?identity=sip_1&type=track_bound")["entries"];
  ASSERT_EQ(bound.size(), 1u);
  EXPECT_EQ(bound[0]["track_sid"], subscribed->track_sid);
  EXPECT_EQ(bound[0]["codec"], "audio/red");
  auto on_ours = server->control("GET", "/rooms/speakers/log?identity=agent&type=subscribe")["entries"];
  ASSERT_EQ(on_ours.size(), 1u);
  EXPECT_EQ(on_ours[0]["track_sid"], subscribed->track_sid);
  EXPECT_EQ(on_ours[0]["red"], true);
  EXPECT_FALSE(call.client->wait<room::TrackSubscribed>(50ms));
}

TEST_F(RoomMedia, TheNextCallerIsHeardAfterTheFirstLeft) {
  auto call = start_call("next-caller");
  ASSERT_TRUE(call.client && call.peer);
  auto played = [&](double hz) {
    std::vector<float> samples;
    for (int take = 0; take < 10; ++take) {
      samples = capture_speakers(loop, 0.8);
      if (rms(samples) > 0.02 && std::abs(dominant_frequency(samples, 48000) - hz) < 5.0) break;
    }
    return samples;
  };
  peer_command(*call.peer, {{"cmd", "publish_sine"}, {"hz", 1000}});
  ASSERT_TRUE(call.client->wait<room::TrackSubscribed>(15s));
  auto first = played(1000);
  ASSERT_GT(rms(first), 0.02);
  EXPECT_NEAR(dominant_frequency(first, 48000), 1000.0, 5.0);

  // The first caller leaves: their stream ends, and the speakers go quiet but stay open.
  peer_command(*call.peer, {{"cmd", "leave"}});
  ASSERT_TRUE(call.client->wait<room::ParticipantDisconnected>(15s));
  Peer next;
  auto token = server->token("sip_2", "next-caller");
  peer_command(next, {{"cmd", "join"}, {"url", server->url()}, {"token", token}});
  peer_command(next, {{"cmd", "publish_sine"}, {"hz", 600}});
  auto subscribed = call.client->wait<room::TrackSubscribed>(
      15s, [](const room::TrackSubscribed& t) { return t.identity == "sip_2"; });
  ASSERT_TRUE(subscribed);
  auto second = played(600);
  ASSERT_GT(rms(second), 0.02) << "the next caller is not heard";
  EXPECT_NEAR(dominant_frequency(second, 48000), 600.0, 5.0);

  // The first caller came on a new m-line, the next one on the same m-line again (as LiveKit
  // reuses it), and that offer was answered: nothing waits for the server to give up on it.
  auto subscribed_on = server->control("GET", "/rooms/next-caller/log?identity=agent&type=subscribe")["entries"];
  ASSERT_EQ(subscribed_on.size(), 2u);
  EXPECT_EQ(subscribed_on[0]["reused"], false);
  EXPECT_EQ(subscribed_on[1]["reused"], true);
  EXPECT_EQ(subscribed_on[1]["mid"], subscribed_on[0]["mid"]);
  auto answers = server->control("GET", "/rooms/next-caller/log?identity=agent&type=subscriber_answer")["entries"];
  ASSERT_FALSE(answers.empty());
  EXPECT_GE(answers.back()["offer_id"], subscribed_on[1]["offer_id"]);

  // A third caller while the second is on: a new m-line. The second leaves, its m-line now
  // offered as pion leaves it (recvonly), and the third plays on beside it.
  Peer third;
  peer_command(third, {{"cmd", "join"}, {"url", server->url()}, {"token", server->token("sip_3", "next-caller")}});
  peer_command(third, {{"cmd", "publish_sine"}, {"hz", 1000}});
  ASSERT_TRUE(call.client->wait<room::TrackSubscribed>(
      15s, [](const room::TrackSubscribed& t) { return t.identity == "sip_3"; }));
  peer_command(next, {{"cmd", "leave"}});
  ASSERT_TRUE(call.client->wait<room::ParticipantDisconnected>(
      15s, [](const room::ParticipantDisconnected& p) { return p.identity == "sip_2"; }));
  auto last = played(1000);
  ASSERT_GT(rms(last), 0.02) << "the caller beside a removed m-line is not heard";
  EXPECT_NEAR(dominant_frequency(last, 48000), 1000.0, 5.0);
  subscribed_on = server->control("GET", "/rooms/next-caller/log?identity=agent&type=subscribe")["entries"];
  ASSERT_EQ(subscribed_on.size(), 3u);
  EXPECT_EQ(subscribed_on[2]["reused"], false);
  EXPECT_NE(subscribed_on[2]["mid"], subscribed_on[1]["mid"]);
  // Our answers never offer to send on the subscriber: recvonly for a track, inactive once the
  // server stopped sending on the m-line.
  const std::string removed_mid = subscribed_on[1]["mid"], playing_mid = subscribed_on[2]["mid"];
  auto answered = [&] {
    return server->control("GET", "/rooms/next-caller/log?identity=agent&type=subscriber_answer");
  };
  Json left = answered()["entries"].back();
  for (int i = 0; i < 250 && left["directions"][removed_mid] != "inactive"; ++i) {
    loop.spin(20ms);
    left = answered()["entries"].back();
  }
  EXPECT_EQ(left["directions"][removed_mid], "inactive") << left.dump();
  EXPECT_EQ(left["directions"][playing_mid], "recvonly") << left.dump();
  // Held: a loop over a member of the temporary answer would walk freed memory.
  const Json all = answered();
  for (const auto& answer : all["entries"])
    for (const auto& [mid, direction] : answer["directions"].items())
      EXPECT_TRUE(direction == "recvonly" || direction == "inactive") << answer.dump();
  EXPECT_FALSE(call.client->wait<room::Reconnecting>(50ms));
}

std::size_t open_descriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// Call after call, an ended call leaves none of its media behind: the pipeline goes with its
// peer connections, the microphone and what played the caller, and so do their descriptors
// (each pipeline's bus holds two, each connection its sockets).
TEST_F(RoomMedia, AnEndedCallLeavesNoMediaBehind) {
  // An earlier test's room may still be releasing its pipeline on GStreamer's threads.
  loop.spin_until([] { return room::live_media_pipelines() == 0; });
  ASSERT_EQ(room::live_media_pipelines(), 0) << "an earlier room's pipeline was never freed";
  const int before = 0;
  std::size_t descriptors_after_first = 0;
  for (int n = 1; n <= 5; ++n) {
    auto call = start_call("released-" + std::to_string(n));
    ASSERT_TRUE(call.client && call.peer);
    peer_command(*call.peer, {{"cmd", "publish_sine"}, {"hz", 1000}});
    ASSERT_TRUE(call.client->wait<room::TrackSubscribed>(15s));
    EXPECT_EQ(room::live_media_pipelines(), before + 1);
    call = {};
    loop.spin_until([&] { return room::live_media_pipelines() == before; });
    EXPECT_EQ(room::live_media_pipelines(), before) << "after call " << n;
    // The first call brings up what the process keeps for every call (the sound client, the plugins).
    if (n == 1) {
      descriptors_after_first = open_descriptors();
      continue;
    }
    loop.spin_until([&] { return open_descriptors() <= descriptors_after_first; });
    EXPECT_EQ(open_descriptors(), descriptors_after_first) << "after call " << n;
  }
}

// The desk's lobby only listens: its room makes no publisher until a tone or a track goes out,
// and both go out over the publisher made then. A room that will publish at once makes it at
// the join.
TEST_F(RoomMedia, ARoomThatOnlyListensMakesItsPublisherWhenItFirstSends) {
  // An earlier test's room may still be releasing its peer connections on GStreamer's threads.
  loop.spin_until([] { return room::live_peer_connections() == 0; });
  ASSERT_EQ(room::live_peer_connections(), 0) << "an earlier room's peer connection was never freed";
  struct Case {
    const char* room;
    bool publish_soon;
    int connections_at_join;
  };
  for (const Case c : {Case{"listens", false, 1}, Case{"publishes-soon", true, 2}}) {
    SCOPED_TRACE(c.room);
    auto device = room::AudioDevice::open();
    ASSERT_TRUE(device) << device.error().message;
    room::RoomOptions options;
    options.publish_soon = c.publish_soon;
    options.speakers = *device;
    auto client = join_room(loop, *server, "agent", c.room, options);
    ASSERT_TRUE(client);
    EXPECT_EQ(room::live_peer_connections(), c.connections_at_join);

    auto tones = [&] {
      return server->control("GET", std::string("/rooms/") + c.room + "/log?identity=agent&type=dtmf")["entries"];
    };
    auto send_tone = [&](std::uint32_t code, const std::string& digit, std::size_t count) {
      auto sent = loop.run(client->room().publish_dtmf(code, digit));
      ASSERT_TRUE(sent) << sent.error().message;
      Json logged_tones;
      loop.spin_until([&] { return (logged_tones = tones()).size() >= count; });
      ASSERT_EQ(logged_tones.size(), count);
      EXPECT_EQ(logged_tones.back()["code"], code);
      EXPECT_EQ(logged_tones.back()["digit"], digit);
    };
    send_tone(5, "5", 1);
    EXPECT_EQ(room::live_peer_connections(), 2);

    // The microphone goes out on the publisher made for the tone, which keeps taking tones.
    auto mic = room::create_local_audio_track("microphone", *device);
    auto published = loop.run(client->room().publish_track(mic, room::TrackSource::Microphone));
    ASSERT_TRUE(published) << published.error().message;
    Peer peer;
    peer_command(peer, {{"cmd", "join"}, {"url", server->url()}, {"token", server->token("sip_1", c.room)}});
    ASSERT_TRUE(peer_event(peer, "track_subscribed"));
    EXPECT_TRUE(tone_440(heard_until(peer, tone_440)));
    send_tone(10, "*", 2);
    EXPECT_EQ(room::live_peer_connections(), 2);

    client.reset();
    loop.spin_until([] { return room::live_peer_connections() == 0; });
    EXPECT_EQ(room::live_peer_connections(), 0);
  }
}

TEST_F(RoomMedia, ADroppedSocketIsResumedWithTheSameParticipantAndAudioBothWays) {
  auto call = start_call("resume");
  ASSERT_TRUE(call.client && call.peer);
  ASSERT_TRUE(peer_event(*call.peer, "track_subscribed"));
  peer_command(*call.peer, {{"cmd", "publish_sine"}, {"hz", 600}});
  ASSERT_TRUE(call.client->wait<room::TrackSubscribed>(15s));
  const Json before = agent_in("resume");
  ASSERT_FALSE(before.is_null());
  {
    auto pre = played_tone(600);
    EXPECT_GT(rms(pre), 0.02) << "DEBUG before drop";
  }

  server->control("POST", "/rooms/resume/participants/agent/drop");
  ASSERT_TRUE(call.client->wait<room::Reconnecting>(10s));
  ASSERT_TRUE(call.client->wait<room::Reconnected>(20s));
  const Json after = agent_in("resume");
  ASSERT_FALSE(after.is_null());
  EXPECT_EQ(after["sid"], before["sid"]);
  EXPECT_EQ(after["tracks"], before["tracks"]) << "the microphone is not published again";
  EXPECT_EQ(logged("resume", "resume"), 1u);
  EXPECT_EQ(logged("resume", "join"), 1u);

  // Both ways, over the connections kept.
  EXPECT_TRUE(tone_440(heard_until(*call.peer, tone_440)));
  auto played = played_tone(600);
  EXPECT_GT(rms(played), 0.02);
  EXPECT_NEAR(dominant_frequency(played, 48000), 600.0, 5.0);
  // Nobody saw the agent leave or come back.
  EXPECT_FALSE(call.peer->wait_event("participant_disconnected", 0ms));
  EXPECT_FALSE(call.peer->wait_event("participant_connected", 0ms));
  // And the resumed signalling works: a mute reaches the caller.
  call.mic->set_muted(true);
  EXPECT_TRUE(peer_event(*call.peer, "track_muted"));
}

TEST_F(RoomMedia, ARefusedResumeRejoinsInFullAndPublishesTheMicrophoneAgain) {
  auto call = start_call("rejoin");
  ASSERT_TRUE(call.client && call.peer);
  ASSERT_TRUE(peer_event(*call.peer, "track_subscribed"));
  auto microphone = [&]() -> Json {
    const Json participants = server->control("GET", "/rooms/rejoin/participants")["participants"];
    for (const auto& p : participants)
      if (p["identity"] == "agent" && p["tracks"].size() == 1 && p["tracks"][0]["mid"] != "") return p["tracks"][0];
    return nullptr;
  };
  const Json before = microphone();
  ASSERT_FALSE(before.is_null());
  const Json first = agent_in("rejoin");
  // Removed at once: the resume is refused, and a full rejoin follows.
  server->control("POST", "/rooms/rejoin/participants/agent/drop", {{"resume", false}});
  ASSERT_TRUE(call.client->wait<room::Reconnecting>(10s));
  ASSERT_TRUE(call.client->wait<room::Reconnected>(20s));
  // The new session has a microphone track again, bound to our RTP (its m-line is known).
  Json after;
  for (int i = 0; i < 200 && (after.is_null() || after["sid"] == before["sid"]); ++i, loop.spin(25ms))
    after = microphone();
  ASSERT_FALSE(after.is_null());
  EXPECT_NE(after["sid"], before["sid"]);
  EXPECT_EQ(after["name"], "microphone");
  EXPECT_EQ(after["source"], "microphone");
  EXPECT_NE(agent_in("rejoin")["sid"], first["sid"]);
  EXPECT_EQ(logged("rejoin", "join"), 2u);
  EXPECT_EQ(logged("rejoin", "resume"), 0u);
  // The caller subscribes to the new track and hears us again.
  const std::string sid = after["sid"];
  auto resubscribed = while_spinning(loop, [&] {
    return call.peer->wait_event("track_subscribed", 15s, [&](const Json& e) { return e["sid"] == sid; });
  });
  ASSERT_TRUE(resubscribed);
  EXPECT_EQ((*resubscribed)["identity"], "agent");
  auto samples = heard_until(*call.peer, tone_440);
  EXPECT_GT(rms(samples), 0.02);
  EXPECT_NEAR(dominant_frequency(samples, 48000), 440.0, 5.0);
}

TEST_F(RoomMedia, AnOfferThatCannotBeAnsweredIsALostConnectionAtOnce) {
  auto client = join_room(loop, *server, "agent", "bad-offer");
  ASSERT_TRUE(client);
  // The server would wait 15 s for an answer before asking for a full reconnect.
  const std::string offers[] = {"not sdp", "v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\nm=audio 9 RTP/AVP 0\r\n"};
  for (const auto& sdp : offers) {
    server->control("POST", "/rooms/bad-offer/participants/agent/offer", {{"sdp", sdp}});
    ASSERT_TRUE(client->wait<room::Reconnecting>(5s)) << sdp;
    ASSERT_TRUE(client->wait<room::Reconnected>(20s)) << sdp;
  }
  EXPECT_TRUE(server->control("GET", "/rooms/bad-offer/log?type=negotiation_failed")["entries"].empty());
}

TEST_F(RoomMedia, DroppedConnectionReconnectsAndRemovalEndsTheRoom) {
  auto client = join_room(loop, *server, "agent", "drop");
  ASSERT_TRUE(client);
  server->control("POST", "/rooms/drop/participants/agent/drop");
  ASSERT_TRUE(client->wait<room::Reconnecting>(10s));
  ASSERT_TRUE(client->wait<room::Reconnected>(20s));
  // Rejoined: the server knows us again and data still arrives.
  server->control("POST", "/rooms/drop/data", {{"payload", "after"}});
  auto data = client->wait<room::DataReceived>(10s);
  ASSERT_TRUE(data);
  EXPECT_EQ(std::string(data->payload.begin(), data->payload.end()), "after");

  server->control("POST", "/rooms/drop/participants/agent/remove", {{"reason", "PARTICIPANT_REMOVED"}});
  auto disconnected = client->wait<room::Disconnected>(10s);
  ASSERT_TRUE(disconnected);
  EXPECT_EQ(disconnected->reason, "ParticipantRemoved");
  EXPECT_TRUE(client->wait_ended());
}

}  // namespace
}  // namespace talvenne::test
