// From the media server sending a Ring to the desk's ringing post and to the ring tone's first
// samples at the speaker's monitor, over 50 rings; prints the figures.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "desk_harness.h"
#include "room_fixture.h"
#include "tone_ear.h"

using namespace talvenne;
using namespace std::chrono_literals;
using Ms = std::chrono::duration<double, std::milli>;

namespace {

void print(const char* what, std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return (void)std::printf("%s: no samples\n", what);
  std::printf("%s: median %.1f ms, p90 %.1f ms, max %.1f ms (n=%zu)\n", what, v[v.size() / 2], v[v.size() * 9 / 10],
              v.back(), v.size());
}

}  // namespace

int main() {
  test::MediaServer media;
  desk::test::DeskRun run;
  run.engine->grant = [&](const std::string& room) {
    return engine::RoomToken{media.url(), room, media.token("agent-1", room)};
  };
  run.other_rooms = desk::make_room_joiner(run.io.get_executor(), system_clock());
  run.sound = true;
  run.start();
  if (!run.run_until([&] { return !run.notes().empty(); }) || run.notes().back() != "connected (lobby-dev-1)") {
    std::fprintf(stderr, "the lobby did not connect\n");
    return 1;
  }
  std::vector<double> to_post, to_sound;
  for (int i = 0; i < 50; ++i) {
    test::ToneEar ear;
    ear.start();
    const auto ear_started = std::chrono::steady_clock::now();
    const std::string id = "b-" + std::to_string(i);
    const auto before = run.window->with("ringing ").size();
    const auto sent = std::chrono::steady_clock::now();
    media.control("POST", "/rooms/lobby-dev-1/data",
                  {{"payload", R"({"type":"ring","callId":")" + id + R"(","from":"+4930123"})"}});
    if (!run.run_until([&] { return run.window->with("ringing ").size() > before; }, 5s)) continue;
    to_post.push_back(Ms(std::chrono::steady_clock::now() - sent).count());
    ear.capture_to(48000 * 7 / 10);
    const double sent_ms = Ms(sent - ear_started).count();
    for (auto& b : test::find_bursts(ear.samples(), 48000)) {
      if (std::abs(b.frequency - 480) > 10) continue;
      to_sound.push_back(1000.0 * static_cast<double>(b.start) / 48000 - sent_ms);
      break;
    }
    media.control("POST", "/rooms/lobby-dev-1/data",
                  {{"payload", R"({"type":"ring_cancel","callId":")" + id + R"("})"}});
    run.run_until([&] { return !run.ringing(); }, 5s);
    run.run_until([] { return false; }, 300ms);
  }
  print("ring sent -> ringing post", to_post);
  print("ring sent -> first ring samples at the monitor (aim < 50 ms)", to_sound);
  return 0;
}
