// The ringer against the test run's sound server: the tones are captured from the speaker's
// monitor and their pitch, level and on/off timing measured from the capture.
#include <gtest/gtest.h>

#include <cstdio>

#include "audio_capture.h"
#include "ringer/ringer.h"
#include "tone_ear.h"

namespace {

using namespace talvenne::ringer;
using talvenne::test::capture_rate;
using talvenne::test::find_bursts;
using talvenne::test::ToneBurst;
using talvenne::test::ToneEar;

constexpr double ms_per_sample = 1000.0 / capture_rate;
std::size_t samples_for_ms(double ms) { return static_cast<std::size_t>(ms * capture_rate / 1000); }
double ms(std::size_t samples) { return static_cast<double>(samples) * ms_per_sample; }

std::string describe(const std::vector<ToneBurst>& bursts) {
  std::string text;
  for (auto& b : bursts)
    text += "[" + std::to_string(ms(b.start)) + " ms, " + std::to_string(ms(b.end)) + " ms, " +
            std::to_string(b.frequency) + " Hz, peak " + std::to_string(b.peak) + "] ";
  return text;
}

TEST(RingerSound, PatternsAtTheSpeaker) {
  struct Case {
    const char* name;
    RingPattern pattern;
    RingPattern asked_meanwhile;  // started while the first plays: must change nothing
    double capture_ms;            // whole tones, then the start of one more period
    std::size_t bursts;
  };
  const Case cases[] = {
      {"ring", ring_tone, ringback_tone, 4300, 3},
      {"ringback", ringback_tone, ring_tone, 5400, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ToneEar ear;
    ear.start();
    RingerSlot slot;
    start_ringer(slot, c.pattern);
    ASSERT_TRUE(ear.capture_to(samples_for_ms(300)));
    start_ringer(slot, c.asked_meanwhile);
    ASSERT_TRUE(ear.capture_to(samples_for_ms(c.capture_ms)));
    stop_ringer(slot);

    const auto bursts = find_bursts(ear.samples(), capture_rate);
    std::printf("%s: %s\n", c.name, describe(bursts).c_str());
    ASSERT_EQ(bursts.size(), c.bursts) << describe(bursts);
    const double tone = static_cast<double>(c.pattern.tone_ms), period = static_cast<double>(c.pattern.period_ms);
    // How soon is the benchmark's to measure; here only that the first tone does not wait a silence out.
    EXPECT_LT(ms(bursts[0].start), tone) << "the ring starts with a tone";
    for (std::size_t i = 0; i + 1 < bursts.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_NEAR(ms(bursts[i].end - bursts[i].start), tone, 60.0);
      EXPECT_NEAR(bursts[i].frequency, c.pattern.frequency, 3.0);
      EXPECT_NEAR(bursts[i].peak, c.pattern.amplitude, c.pattern.amplitude * 0.1);
      // The first tone waits for the device to start; later ones wait only for its short buffer. The
      // margins leave room for a loaded machine, far below what a wrong pattern would be off by.
      EXPECT_NEAR(ms(bursts[i + 1].start - bursts[i].start), period, i == 0 ? 300.0 : 100.0);
    }
    EXPECT_NEAR(bursts.back().frequency, c.pattern.frequency, 5.0);
  }
}

TEST(RingerSound, StopCutsTheToneShort) {
  ToneEar ear;
  ear.start();
  RingerSlot slot;
  start_ringer(slot, ring_tone);
  // Stop 50 ms into the tone as the ear hears it.
  std::vector<ToneBurst> bursts;
  while (bursts.empty() || ear.samples().size() < bursts[0].start + samples_for_ms(50)) {
    ASSERT_TRUE(ear.capture_to(ear.samples().size() + samples_for_ms(5)));
    ASSERT_LT(ear.samples().size(), samples_for_ms(1000)) << "no tone heard";
    bursts = find_bursts(ear.samples(), capture_rate);
  }
  const std::size_t stopped_at = ear.samples().size();
  stop_ringer(slot);
  stop_ringer(slot);
  EXPECT_FALSE(slot.flag);
  ASSERT_TRUE(ear.capture_to(stopped_at + samples_for_ms(1200)));

  bursts = find_bursts(ear.samples(), capture_rate);
  ASSERT_EQ(bursts.size(), 1u) << describe(bursts);
  // Left alone the tone would go on for 750 ms more.
  EXPECT_LT(ms(bursts[0].end - stopped_at), 400.0) << "the tone went on after the stop: " << describe(bursts);
  EXPECT_LT(ms(bursts[0].end - bursts[0].start), 500.0) << describe(bursts);
}

}  // namespace
