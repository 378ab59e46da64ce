// The desk with real rooms through the media stand-in and real ring tones on the test run's sound
// server: the server's Ring rings, Accept stops it and joins, audio both ways with the reference
// SDK as the "sip_" caller, mute, DTMF, the caller leaving, the ringback, and a forged ring.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <iostream>

#include "desk_harness.h"
#include "room_fixture.h"
#include "test_support.h"
#include "tone_ear.h"

namespace talvenne::desk::test {
namespace {

using talvenne::test::find_bursts;
using talvenne::test::MediaServer;
using talvenne::test::Peer;
using talvenne::test::ToneBurst;
using talvenne::test::ToneEar;
using Json = nlohmann::json;
constexpr int rate = 48000;

class DeskMedia : public testing::Test {
 public:
  static void SetUpTestSuite() { media = new MediaServer(); }
  static void TearDownTestSuite() { delete media; }
  static MediaServer* media;

  DeskRun run;

  void SetUp() override {
    run.engine->grant = [](const std::string& room) {
      return records::RoomToken{media->url(), room, media->token("agent-1", room)};
    };
    run.other_rooms = make_room_joiner(run.io.get_executor(), system_clock());
    run.sound = true;
    run.start();
    ASSERT_TRUE(run.run_until([&] { return !run.notes().empty(); }));
    ASSERT_EQ(run.notes().back(), "connected (lobby-dev-1)");
  }

  // The server itself speaks into the lobby, as the engine does.
  void server_signal(const std::string& json) {
    media->control("POST", "/rooms/lobby-dev-1/data", {{"payload", json}});
  }
  bool posted(const std::string& post) {
    return run.run_until([&] {
      auto& p = run.window->posts;
      return std::find(p.begin(), p.end(), post) != p.end();
    });
  }
  bool noted(const std::string& note) {
    return run.run_until([&] {
      auto n = run.notes();
      return std::find(n.begin(), n.end(), note) != n.end();
    });
  }
  // A blocking call on another thread while the desk's rooms go on.
  template <class F>
  auto spinning(F f) {
    auto result = std::async(std::launch::async, std::move(f));
    run.run_until([&] { return result.wait_for(0s) == std::future_status::ready; }, 60s);
    return result.get();
  }
  std::vector<float> heard_by(Peer& peer, double seconds) {
    const auto path = (talvenne::test::output_dir() / "desk-heard.f32").string();
    spinning([&] { return peer.command({{"cmd", "record"}, {"seconds", seconds}, {"path", path}}); });
    return talvenne::test::read_samples(path);
  }
  // Listens in short takes until one passes `check` (audio takes a moment to start and stop).
  bool peer_hears(Peer& peer, const std::function<bool(std::span<const float>)>& check) {
    for (int take = 0; take < 10; ++take)
      if (check(heard_by(peer, 0.8))) return true;
    return false;
  }
  // Captures from the sink monitor for `ms` without leaving the rooms unattended for long.
  void capture(ToneEar& ear, int ms) {
    const auto target = ear.samples().size() + static_cast<std::size_t>(ms) * rate / 1000;
    while (ear.samples().size() < target) {
      ASSERT_TRUE(ear.capture_to(std::min(target, ear.samples().size() + rate / 10)));
      run.io.restart();
      run.io.poll();
    }
  }
};
MediaServer* DeskMedia::media = nullptr;

bool tone(std::span<const float> samples, double hz) {
  return talvenne::test::rms(samples) > 0.02 && std::abs(talvenne::test::dominant_frequency(samples, rate) - hz) < 5.0;
}
bool silent(std::span<const float> samples) { return talvenne::test::rms(samples) < 0.005; }

double ms(std::size_t samples) { return 1000.0 * static_cast<double>(samples) / rate; }

// The bursts at `hz` after the first whole one.
std::vector<ToneBurst> bursts_at(const std::vector<float>& samples, double hz) {
  std::vector<ToneBurst> out;
  for (auto& b : find_bursts(samples, rate))
    if (std::abs(b.frequency - hz) < 10) out.push_back(b);
  return out;
}

TEST_F(DeskMedia, RingAcceptTalkMuteDtmfAndTheCallerLeaving) {
  ToneEar ear;
  ear.start();
  const auto ear_started = std::chrono::steady_clock::now();
  server_signal(R"({"type":"ring","callId":"c-1","from":"sip:+4930123"})");
  ASSERT_TRUE(run.run_until([&] { return run.window->last("ringing ").has_value(); }));
  capture(ear, 4500);
  auto rings = bursts_at(ear.samples(), 480);
  ASSERT_GE(rings.size(), 2u);
  // The pattern, with room for a loaded machine; how soon it sounds is the benchmark's.
  EXPECT_NEAR(ms(rings[0].end - rings[0].start), 800, 200);
  EXPECT_NEAR(ms(rings[1].start - rings[0].start), 2000, 300);

  // Accept: the ring stops at once, the room is joined with the microphone.
  run.commands.push(Accept{});
  ASSERT_TRUE(posted("screen connecting"));
  const double stopped_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - ear_started).count();
  ASSERT_TRUE(run.run_until([&] { return run.window->last("in-call ").has_value(); }));
  capture(ear, 1500);
  rings = bursts_at(ear.samples(), 480);
  ASSERT_FALSE(rings.empty());
  EXPECT_LT(ms(rings.back().end), stopped_ms + 400) << "the ring went on after Accept";

  Peer caller;
  const auto token = media->token("sip_4930123", "call-c-1");
  spinning([&] { return caller.command({{"cmd", "join"}, {"url", media->url()}, {"token", token}}); });
  // The caller hears our microphone (the test run's 440 Hz), and we hear the caller.
  EXPECT_TRUE(peer_hears(caller, [](auto s) { return tone(s, 440); }));
  spinning([&] { return caller.command({{"cmd", "publish_sine"}, {"hz", 1000}}); });
  EXPECT_TRUE(noted("hearing sip_4930123"));
  bool heard_caller = false;
  for (int take = 0; take < 10 && !heard_caller; ++take) {
    const auto from = ear.samples().size();
    capture(ear, 800);
    heard_caller = tone(std::span(ear.samples()).subspan(from), 1000);
  }
  EXPECT_TRUE(heard_caller);

  // Mute silences us for the caller, unmute brings us back.
  run.commands.push(ToggleMute{});
  ASSERT_TRUE(posted("muted true"));
  EXPECT_TRUE(peer_hears(caller, silent));
  run.commands.push(ToggleMute{});
  ASSERT_TRUE(posted("muted false"));
  EXPECT_TRUE(peer_hears(caller, [](auto s) { return tone(s, 440); }));

  // Keypad keys reach the caller as SIP DTMF.
  for (const char* key : {"5", "#"}) run.commands.push(Dtmf{key});
  ASSERT_TRUE(posted("dtmf 5#"));
  for (auto [code, digit] : {std::pair{5, "5"}, std::pair{11, "#"}}) {
    auto dtmf = spinning([&] { return caller.wait_event("dtmf"); });
    ASSERT_TRUE(dtmf) << digit;
    EXPECT_EQ((*dtmf)["code"], code);
    EXPECT_EQ((*dtmf)["digit"], digit);
  }

  // The caller leaving ends the call here, without asking the engine.
  spinning([&] { return caller.command({{"cmd", "leave"}}); });
  EXPECT_TRUE(noted("the caller hung up"));
  // The room is closed before the idle screen is posted.
  EXPECT_TRUE(posted("screen idle"));
  EXPECT_EQ(run.engine->count("POST /v1/agent/calls/c-1/hangup"), 0);
}

// The server crashes mid-call and a new one comes up on its address: the desk's rooms and the
// caller rejoin the room it makes anew, each at its own pace, and the call goes on: nobody hung
// up, and each side hears the other again.
TEST_F(DeskMedia, ACallOutlivesAServerRestart) {
  server_signal(R"({"type":"ring","callId":"c-2","from":"sip:+4930555"})");
  ASSERT_TRUE(run.run_until([&] { return run.window->last("ringing ").has_value(); }));
  run.commands.push(Accept{});
  ASSERT_TRUE(run.run_until([&] { return run.window->last("in-call ").has_value(); }));
  Peer caller;
  const auto token = media->token("sip_4930555", "call-c-2");
  spinning([&] { return caller.command({{"cmd", "join"}, {"url", media->url()}, {"token", token}}); });
  spinning([&] { return caller.command({{"cmd", "publish_sine"}, {"hz", 1000}}); });
  auto hearings = [&] {
    auto n = run.notes();
    return std::count(n.begin(), n.end(), "hearing sip_4930555");
  };
  ASSERT_TRUE(run.run_until([&] { return hearings() == 1; }));
  ASSERT_TRUE(peer_hears(caller, [](auto s) { return tone(s, 440); }));

  const auto crashed_at = std::chrono::steady_clock::now();
  media->crash();
  auto* next = new MediaServer(media->same_address());
  delete media;
  media = next;

  EXPECT_TRUE(run.run_until([&] { return hearings() == 2; }, 60s)) << "the caller's track was not subscribed again";
  const auto back_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - crashed_at).count();
  std::cout << "server crash to the caller heard again (ms): " << back_ms << std::endl;
  RecordProperty("crash_to_caller_heard_ms", std::to_string(back_ms));
  // A new ear: what played before the crash is not heard as the caller's return.
  ToneEar ear;
  ear.start();
  bool heard_caller = false;
  for (int take = 0; take < 10 && !heard_caller; ++take) {
    const auto from = ear.samples().size();
    capture(ear, 800);
    heard_caller = tone(std::span(ear.samples()).subspan(from), 1000);
  }
  EXPECT_TRUE(heard_caller);
  EXPECT_TRUE(peer_hears(caller, [](auto s) { return tone(s, 440); }));
  const auto notes = run.notes();
  EXPECT_EQ(std::count(notes.begin(), notes.end(), "the caller hung up"), 0);
  EXPECT_NE(run.window->last("screen "), "idle");
  EXPECT_EQ(run.engine->count("POST /v1/agent/calls/c-2/hangup"), 0);
}

TEST_F(DeskMedia, OutgoingCallPlaysTheRingbackUntilAnswered) {
  ToneEar ear;
  ear.start();
  server_signal(R"({"type":"outgoing","callId":"o-1","to":"+441632960999"})");
  ASSERT_TRUE(run.run_until([&] { return run.window->last("in-call ") == "+441 632 960 999|unanswered"; }));
  capture(ear, 6500);
  auto backs = bursts_at(ear.samples(), 425);
  ASSERT_GE(backs.size(), 2u);
  EXPECT_NEAR(ms(backs[0].end - backs[0].start), 1000, 200);
  EXPECT_NEAR(ms(backs[1].start - backs[0].start), 5000, 300);
  EXPECT_EQ(run.window->last("screen "), std::nullopt);

  server_signal(R"({"type":"call_answered","callId":"o-1"})");
  ASSERT_TRUE(posted("screen in-call"));
  const auto from = ear.samples().size();
  capture(ear, 5500);
  EXPECT_TRUE(
      bursts_at(std::vector<float>(ear.samples().begin() + static_cast<long>(from), ear.samples().end()), 425).size() <=
      1);
  EXPECT_FALSE(run.ringing());
}

TEST_F(DeskMedia, RingForgedByAParticipantDoesNothing) {
  Peer intruder;
  const auto token = media->token("agent-2", "lobby-dev-1");
  spinning([&] { return intruder.command({{"cmd", "join"}, {"url", media->url()}, {"token", token}}); });
  spinning([&] {
    return intruder.command({{"cmd", "send_data"}, {"payload", R"({"type":"ring","callId":"c-9","from":"+1"})"}});
  });
  spinning([&] {
    return intruder.command({{"cmd", "send_data"}, {"payload", R"({"type":"device_revoked","deviceId":"dev-1"})"}});
  });
  // A server packet sent after them arrives after them, so by then they were dropped.
  server_signal(R"({"type":"status","status":"AWAY","online":true})");
  ASSERT_TRUE(run.run_until([&] { return run.window->last("header ") == "true AWAY 0"; }));
  EXPECT_FALSE(run.window->last("ringing ").has_value());
  EXPECT_FALSE(run.ringing());
  EXPECT_FALSE(run.ended());
}

}  // namespace
}  // namespace talvenne::desk::test
