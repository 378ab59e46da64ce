// The desk against the media stand-in with real ring tones and rooms, over the test run's sound
// server; prints the figures:
// - from the server sending a Ring to the ringing post and to the ring tone's first samples at the
//   speaker's monitor, over 50 rings;
// - from Accept to two-way audio with an @livekit/rtc-node caller waiting in the call room: to the
//   caller hearing our microphone, to our speakers playing the caller, and the later of the two.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <numbers>
#include <optional>
#include <thread>
#include <vector>

#include "base/log.h"
#include "desk_harness.h"
#include "room_fixture.h"
#include "tone_ear.h"

using namespace talvenne;
using namespace std::chrono_literals;
using Ms = std::chrono::duration<double, std::milli>;
using Steady = std::chrono::steady_clock;

namespace {

constexpr int rate = 48000;
int rings = 50;
int accepts = 10;
constexpr double caller_hz = 1000;
// Below the peers' sines (a quarter of full scale) and our microphone's (half).
constexpr double hearing_level = 0.1;

void print(const char* what, std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return (void)std::printf("%s: no samples\n", what);
  std::printf("%s: median %.1f ms, p90 %.1f ms, max %.1f ms (n=%zu)\n", what, v[v.size() / 2], v[v.size() * 9 / 10],
              v.back(), v.size());
}

double epoch_ms() { return Ms(std::chrono::system_clock::now().time_since_epoch()).count(); }

// The first sample of the first 10 ms window in which the tone at `hz` is louder than `level`
// (amplitude, full scale 1). Hann-windowed, so a ring tone sounding beside it does not count.
std::optional<std::size_t> tone_onset(const std::vector<float>& samples, double hz, double level) {
  constexpr std::size_t window = rate / 100;
  for (std::size_t at = 0; at + window <= samples.size(); at += window / 4) {
    double re = 0, im = 0, weights = 0;
    for (std::size_t i = 0; i < window; ++i) {
      const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / (window - 1));
      const double phase = 2 * std::numbers::pi * hz * static_cast<double>(i) / rate;
      re += w * samples[at + i] * std::cos(phase);
      im -= w * samples[at + i] * std::sin(phase);
      weights += w;
    }
    if (2 * std::hypot(re, im) / weights > level) return at;
  }
  return std::nullopt;
}

class Bench {
 public:
  Bench() {
    run_.engine->grant = [this](const std::string& room) {
      return records::RoomToken{media_.url(), room, media_.token("agent-1", room)};
    };
    run_.other_rooms = desk::make_room_joiner(run_.io.get_executor(), system_clock());
    run_.sound = true;
  }

  bool connect() {
    run_.start();
    return run_.run_until([&] { return !run_.notes().empty(); }) && run_.notes().back() == "connected (lobby-dev-1)";
  }

  void ring_rounds() {
    std::vector<double> to_post, to_sound;
    for (int i = 0; i < rings; ++i) {
      test::ToneEar ear;
      ear.start();
      const auto ear_started = Steady::now();
      const std::string id = "b-" + std::to_string(i);
      const auto sent = Steady::now();
      if (!ring(id)) continue;
      to_post.push_back(Ms(Steady::now() - sent).count());
      ear.capture_to(rate * 7 / 10);
      const double sent_ms = Ms(sent - ear_started).count();
      for (auto& b : test::find_bursts(ear.samples(), rate)) {
        if (std::abs(b.frequency - 480) > 10) continue;
        to_sound.push_back(1000.0 * static_cast<double>(b.start) / rate - sent_ms);
        break;
      }
      signal(R"({"type":"ring_cancel","callId":")" + id + R"("})");
      run_.run_until([&] { return !run_.ringing(); }, 5s);
      run_.run_until([] { return false; }, 300ms);
    }
    print("ring sent -> ringing post", to_post);
    print("ring sent -> first ring samples at the monitor (aim < 50 ms)", to_sound);
  }

  void accept_rounds() {
    std::vector<double> to_join, caller_hears, we_hear, two_way;
    for (int i = 0; i < accepts; ++i) {
      const std::string id = "a-" + std::to_string(i);
      test::Peer caller;
      const auto token = media_.token("sip_4930123", "call-" + id);
      aside([&] { return caller.command({{"cmd", "join"}, {"url", media_.url()}, {"token", token}}); });
      aside([&] { return caller.command({{"cmd", "publish_sine"}, {"hz", caller_hz}}); });
      // Our microphone is the test run's 440 Hz sine at half scale.
      aside([&] { return caller.command({{"cmd", "listen_sound"}, {"level", hearing_level}}); });
      if (!ring(id)) continue;

      test::ToneEar ear;
      ear.start();
      const auto ear_started = Steady::now();
      std::atomic<bool> captured = false;
      std::thread capture([&] {
        ear.capture_to(rate * 3);
        captured = true;
      });
      auto heard = std::async(std::launch::async, [&] { return caller.wait_event("sound", 10s); });
      const auto calls = run_.window->with("in-call ").size();
      std::optional<Steady::time_point> joined;
      const auto accepted = Steady::now();
      const double accepted_epoch = epoch_ms();
      run_.commands.push(desk::Accept{});
      run_.run_until(
          [&] {
            if (!joined && run_.window->with("in-call ").size() > calls) joined = Steady::now();
            return captured && heard.wait_for(0s) == std::future_status::ready;
          },
          15s);
      if (joined) to_join.push_back(Ms(*joined - accepted).count());
      capture.join();
      const auto sound = heard.get();
      const auto onset = tone_onset(ear.samples(), caller_hz, 0.05);
      std::optional<double> ours, theirs;
      if (sound) ours = double((*sound)["at"]) - accepted_epoch;
      if (onset) theirs = 1000.0 * static_cast<double>(*onset) / rate - Ms(accepted - ear_started).count();
      if (ours) caller_hears.push_back(*ours);
      if (theirs) we_hear.push_back(*theirs);
      if (ours && theirs) two_way.push_back(std::max(*ours, *theirs));
      if (!ours || !theirs)
        std::fprintf(stderr, "accept %d: %s\n", i, ours ? "we heard nothing" : "caller heard nothing");

      aside([&] { return caller.command({{"cmd", "leave"}}); });
      run_.run_until([&] { return run_.window->last("screen ") == "idle"; }, 10s);
      run_.run_until([] { return false; }, 300ms);
    }
    print("accept -> in the call room (in-call post)", to_join);
    print("accept -> the caller hears our microphone", caller_hears);
    print("accept -> our speakers play the caller", we_hear);
    print("accept -> two-way audio (aim < 500 ms)", two_way);
  }

  // The same call with @livekit/rtc-node in the agent's place: from the start of its join to
  // each side hearing the other, as a reference for what the stand-in and the caller add.
  void reference_rounds() {
    std::vector<double> caller_hears, agent_hears, two_way;
    for (int i = 0; i < accepts; ++i) {
      const std::string room = "ref-" + std::to_string(i);
      test::Peer caller, agent;
      caller.command({{"cmd", "join"}, {"url", media_.url()}, {"token", media_.token("sip_4930123", room)}});
      caller.command({{"cmd", "publish_sine"}, {"hz", caller_hz}});
      caller.command({{"cmd", "listen_sound"}, {"level", hearing_level}});
      agent.command({{"cmd", "listen_sound"}, {"level", hearing_level}});
      const double started = epoch_ms();
      agent.command({{"cmd", "join"}, {"url", media_.url()}, {"token", media_.token("ref-agent", room)}});
      agent.command({{"cmd", "publish_sine"}, {"hz", 440}});
      auto theirs = caller.wait_event("sound", 10s);
      auto ours = agent.wait_event("sound", 10s);
      if (theirs) caller_hears.push_back(double((*theirs)["at"]) - started);
      if (ours) agent_hears.push_back(double((*ours)["at"]) - started);
      if (theirs && ours) two_way.push_back(std::max(double((*theirs)["at"]), double((*ours)["at"])) - started);
      agent.command({{"cmd", "leave"}});
      caller.command({{"cmd", "leave"}});
    }
    print("reference agent: join -> the caller hears it", caller_hears);
    print("reference agent: join -> it hears the caller", agent_hears);
    print("reference agent: join -> two-way audio", two_way);
  }

 private:
  void signal(const std::string& json) { media_.control("POST", "/rooms/lobby-dev-1/data", {{"payload", json}}); }

  // The server rings `id`; true once the desk posted the ringing screen.
  bool ring(const std::string& id) {
    const auto before = run_.window->with("ringing ").size();
    signal(R"({"type":"ring","callId":")" + id + R"(","from":"+4930123"})");
    return run_.run_until([&] { return run_.window->with("ringing ").size() > before; }, 5s);
  }

  // A blocking call to a peer on another thread while the desk's rooms go on.
  template <class F>
  test::Json aside(F f) {
    auto result = std::async(std::launch::async, std::move(f));
    run_.run_until([&] { return result.wait_for(0s) == std::future_status::ready; }, 60s);
    return result.get();
  }

  test::MediaServer media_;
  desk::test::DeskRun run_;
};

}  // namespace

// Optional arguments: the number of rings, then of accepts.
int main(int argc, char** argv) {
  if (argc > 1) rings = std::atoi(argv[1]);
  if (argc > 2) accepts = std::atoi(argv[2]);
  log::setup_logging();
  Bench bench;
  if (!bench.connect()) {
    std::fprintf(stderr, "the lobby did not connect\n");
    return 1;
  }
  bench.ring_rounds();
  bench.accept_rounds();
  bench.reference_rounds();
  return 0;
}
