// How soon a ring is heard: start_ringer to the first tone samples at the speaker's monitor, over
// 50 rings, next to a bare "audiotestsrc ! autoaudiosink" pipeline started the same way (the
// audio layer with its default buffer). The monitor's own capture delay is in both figures.
#include <gst/gst.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

#include "audio_capture.h"
#include "base/log.h"
#include "ringer/ringer.h"
#include "tone_ear.h"

using namespace talvenne;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int rings = 50;

// Pulls until a sample above `level` arrives; the time its first loud sample was captured,
// taking back the samples that came after it in the same buffer.
std::optional<Clock::time_point> hear_tone(test::ToneEar& ear, double timeout_ms) {
  const auto give_up = Clock::now() + std::chrono::milliseconds(static_cast<int>(timeout_ms));
  while (Clock::now() < give_up) {
    const std::size_t before = ear.samples().size();
    if (!ear.capture_to(before + 1)) return std::nullopt;
    const auto arrived = Clock::now();
    const auto& s = ear.samples();
    for (std::size_t i = before; i < s.size(); ++i)
      if (std::abs(s[i]) > 0.03)
        return arrived - std::chrono::microseconds((s.size() - i) * 1000000 / test::capture_rate);
  }
  return std::nullopt;
}

// Listens for `ms` milliseconds, so the next run starts from silence.
void drain(test::ToneEar& ear, int ms) {
  ear.capture_to(ear.samples().size() + static_cast<std::size_t>(ms * test::capture_rate / 1000));
}

struct Figures {
  std::vector<double> ms;
  int missed = 0;
  double median() const { return at(0.5); }
  double at(double q) const {
    if (ms.empty()) return 0;
    auto sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(q * static_cast<double>(sorted.size())))];
  }
};

Figures measure(test::ToneEar& ear, const std::function<void()>& start, const std::function<void()>& stop) {
  Figures figures;
  for (int i = 0; i < rings; ++i) {
    drain(ear, 50);
    const auto t0 = Clock::now();
    start();
    const auto heard = hear_tone(ear, 2000);
    stop();
    if (heard)
      figures.ms.push_back(std::chrono::duration<double, std::milli>(*heard - t0).count());
    else
      ++figures.missed;
    drain(ear, 250);  // the old ringer's last step, and the tail of the tone
  }
  return figures;
}

void print(const char* name, const Figures& f) {
  std::printf("%-34s median %6.1f ms  p90 %6.1f ms  max %6.1f ms  (%zu heard, %d missed)\n", name, f.median(),
              f.at(0.9), f.at(1.0), f.ms.size(), f.missed);
}

}  // namespace

int main() {
  log::setup_logging();
  gst_init(nullptr, nullptr);
  test::ToneEar ear;
  ear.start();

  ringer::RingerSlot slot;
  const auto ours = measure(
      ear, [&] { ringer::start_ringer(slot, ringer::ring_tone); }, [&] { ringer::stop_ringer(slot); });

  GstElement* bare = nullptr;
  const auto peer = measure(
      ear,
      [&] {
        bare = gst_parse_launch("audiotestsrc wave=sine freq=480 volume=0.15 ! autoaudiosink", nullptr);
        gst_element_set_state(bare, GST_STATE_PLAYING);
      },
      [&] {
        gst_element_set_state(bare, GST_STATE_NULL);
        gst_object_unref(bare);
      });

  std::printf("start to first tone samples at the speaker monitor, %d rings each\n", rings);
  print("ringer (start_ringer)", ours);
  print("bare autoaudiosink pipeline", peer);
  std::printf("ratio ringer / bare (median): %.2f   aim: ringer under 50 ms\n",
              peer.median() > 0 ? ours.median() / peer.median() : 0.0);
  return ours.missed == 0 ? 0 : 1;
}
