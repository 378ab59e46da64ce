// The ringer slot, the period loop over a recording output, and the warn line when no sound
// can be made (no output, no thread, no sound server at all).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <system_error>
#include <thread>
#include <vector>

#include "base/log.h"
#include "log_lines.h"
#include "ringer/ring_loop.h"
#include "ringer/ringer.h"
#include "test_support.h"

namespace {

using namespace talvenne::ringer;
using namespace std::chrono_literals;

// The ringer logger's lines while it lives.
class RingerLog : public talvenne::test::LogLines {
 public:
  RingerLog() : LogLines(talvenne::log::ringer_target) {}
};

TEST(RingerSlot, HoldsOneRingerAndStopsIt) {
  std::vector<std::pair<KeepRinging, RingPattern>> launched;
  RingerSlot slot;
  slot.launcher = [&](KeepRinging flag, RingPattern pattern) { launched.emplace_back(flag, pattern); };

  start_ringer(slot, ring_tone);
  ASSERT_EQ(launched.size(), 1u);
  const KeepRinging first = launched[0].first;
  EXPECT_TRUE(first->load());
  EXPECT_EQ(slot.flag, first);
  EXPECT_EQ(launched[0].second.frequency, ring_tone.frequency);

  // A ringback asked for while the ring plays changes nothing.
  start_ringer(slot, ringback_tone);
  EXPECT_EQ(launched.size(), 1u);
  EXPECT_EQ(slot.flag, first);
  ASSERT_TRUE(slot.pattern);
  EXPECT_EQ(slot.pattern->tone_ms, ring_tone.tone_ms);

  stop_ringer(slot);
  EXPECT_FALSE(first->load());
  EXPECT_FALSE(slot.flag);
  EXPECT_FALSE(slot.pattern);
  stop_ringer(slot);
  EXPECT_FALSE(slot.flag);

  // The next ring gets a flag of its own; the old one stays down.
  start_ringer(slot, ringback_tone);
  ASSERT_EQ(launched.size(), 2u);
  EXPECT_NE(launched[1].first, first);
  EXPECT_TRUE(launched[1].first->load());
  EXPECT_FALSE(first->load());
  EXPECT_EQ(launched[1].second.period_ms, ringback_tone.period_ms);
  stop_ringer(slot);
  EXPECT_FALSE(launched[1].first->load());
}

using Time = StepClock::time_point;
const Time t0 = Time{} + 1000h;

// Records what the loop hands to the output and when, on a step clock driven by the test.
struct Recording {
  Time now = t0;
  std::chrono::milliseconds lateness{0};  // how late each wake-up comes
  std::vector<Time> deadlines;
  std::vector<Time> tone_times;
  std::vector<std::size_t> tones;  // sample count of each tone
  bool closed = false;
  std::function<void()> after_step;

  StepClock clock() {
    return {[this] { return now; },
            [this](Time deadline) {
              EXPECT_FALSE(closed);
              deadlines.push_back(deadline);
              now = std::max(now, deadline) + lateness;
              if (after_step) after_step();
            }};
  }
};

class RecordingOutput : public ToneOutput {
 public:
  explicit RecordingOutput(Recording& r) : r_(r) {}
  ~RecordingOutput() override { r_.closed = true; }
  void play(std::span<const float> samples) override {
    r_.tones.push_back(samples.size());
    r_.tone_times.push_back(r_.now);
  }

 private:
  Recording& r_;
};

OpenOutput recording(Recording& r) {
  return [&r]() -> talvenne::Result<std::unique_ptr<ToneOutput>> {
    return std::unique_ptr<ToneOutput>(std::make_unique<RecordingOutput>(r));
  };
}

TEST(RingLoop, TonesAndStepsPerPeriod) {
  struct Case {
    RingPattern pattern;
    std::size_t steps_per_period;
    std::size_t tone_samples;
  };
  const Case cases[] = {
      {ring_tone, 20, 800 * 48},
      {ringback_tone, 50, 1000 * 48},
      {{800, 2099, 480.0f, 0.1f}, 20, 800 * 48},  // a remainder under one step is dropped
      {{300, 250, 480.0f, 0.1f}, 2, 250 * 48},    // a tone never outlasts its period
      {{20, 50, 480.0f, 0.1f}, 1, 20 * 48},       // a period under one step still sleeps one
  };
  for (const auto& c : cases) {
    for (auto lateness : {0ms, 7ms}) {
      SCOPED_TRACE(testing::Message() << c.pattern.period_ms << " ms period, wake-ups " << lateness.count()
                                      << " ms late");
      Recording r;
      r.lateness = lateness;
      auto flag = std::make_shared<std::atomic<bool>>(true);
      r.after_step = [&] {
        if (r.deadlines.size() == c.steps_per_period * 3) flag->store(false);
      };
      run_ring(flag, c.pattern, recording(r), r.clock());
      ASSERT_EQ(r.deadlines.size(), c.steps_per_period * 3);
      // Late wake-ups do not add up: every step ends a whole number of steps after the start.
      for (std::size_t i = 0; i < r.deadlines.size(); ++i) EXPECT_EQ(r.deadlines[i], t0 + 100ms * (i + 1));
      ASSERT_EQ(r.tones.size(), 3u);
      for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(r.tones[i], c.tone_samples);
        EXPECT_LE(r.tone_times[i] - (t0 + 100ms * (i * c.steps_per_period)), lateness);
      }
      EXPECT_TRUE(r.closed);
    }
  }
}

TEST(RingLoop, StopMidPeriodLeavesAtTheNextStepAndCloses) {
  Recording r;
  auto flag = std::make_shared<std::atomic<bool>>(true);
  r.after_step = [&] {
    if (r.deadlines.size() == 3) flag->store(false);  // stopped 300 ms into the 800 ms tone
  };
  run_ring(flag, ring_tone, recording(r), r.clock());
  EXPECT_EQ(r.deadlines.size(), 3u);
  EXPECT_EQ(r.tones.size(), 1u);
  EXPECT_TRUE(r.closed);
}

TEST(RingLoop, ThreadHeldUpStartsAfreshInsteadOfCatchingUp) {
  Recording r;
  auto flag = std::make_shared<std::atomic<bool>>(true);
  r.after_step = [&] {
    if (r.deadlines.size() == 1) r.now += 10s;  // the machine slept through five periods
    if (r.tones.size() == 3) flag->store(false);
  };
  run_ring(flag, ring_tone, recording(r), r.clock());
  ASSERT_EQ(r.tones.size(), 3u);
  // One tone after the hold-up, then the pattern again from there: no burst of five.
  EXPECT_GE(r.tone_times[1] - r.tone_times[0], 10s);
  EXPECT_EQ(r.tone_times[2] - r.tone_times[1], 2000ms);
}

TEST(RingLoop, ToneIsTheSineOfThePattern) {
  for (const auto& pattern : {ring_tone, ringback_tone}) {
    const auto tone = make_tone(pattern);
    ASSERT_EQ(tone.size(), pattern.tone_ms * 48);
    float peak = 0;
    for (float s : tone) peak = std::max(peak, std::abs(s));
    EXPECT_NEAR(peak, pattern.amplitude, 1e-3);
    EXPECT_NEAR(talvenne::test::dominant_frequency(tone, tone_rate), pattern.frequency, 1.0);
    EXPECT_FLOAT_EQ(tone[0], 0.0f);  // starts at a zero crossing: no click
  }
}

TEST(RingLoop, NoOutputIsOneWarnLineAndNoWait) {
  RingerLog log;
  auto flag = std::make_shared<std::atomic<bool>>(true);
  Recording r;
  run_ring(
      flag, ring_tone,
      []() -> talvenne::Result<std::unique_ptr<ToneOutput>> { return talvenne::error_from_text("device busy"); },
      r.clock());
  EXPECT_TRUE(r.deadlines.empty());
  EXPECT_TRUE(flag->load());  // the desk still holds the ring and stops it as usual
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("[talvenne::ringer] [warning] no ring sound: device busy"), std::string::npos) << lines[0];
}

TEST(RingLoop, ThreadThatCannotStartRingsSilentlyWithAWarnLine) {
  RingerLog log;
  auto flag = std::make_shared<std::atomic<bool>>(true);
  launch_detached(flag, ring_tone, [](std::function<void()>) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  const auto lines = log.lines_with("no ring sound: the ringer thread could not start: ");
  EXPECT_EQ(lines.size(), 1u);
  EXPECT_TRUE(flag->load());
}

// This binary runs with PULSE_SERVER naming a socket nobody listens on: no sound server at all.
TEST(RingerWithoutSoundServer, OneWarnLinePerRing) {
  RingerLog log;
  RingerSlot slot;
  for (int ring = 1; ring <= 3; ++ring) {
    start_ringer(slot, ring % 2 ? ring_tone : ringback_tone);
    ASSERT_TRUE(slot.flag);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (log.lines_with("no ring sound: ").size() < static_cast<std::size_t>(ring) &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(slot.flag->load());
    stop_ringer(slot);
  }
  const auto lines = log.lines_with("no ring sound: ");
  ASSERT_EQ(lines.size(), 3u);
  for (auto& line : lines) {
    EXPECT_NE(line.find("[warning]"), std::string::npos) << line;
    EXPECT_GT(line.size(), line.find("no ring sound: ") + 15) << "the error's text is missing: " << line;
  }
}

}  // namespace
