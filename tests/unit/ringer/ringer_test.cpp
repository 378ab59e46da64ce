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
  std::vector<std::vector<float>> periods;  // each period handed over to loop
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
  void loop(std::span<const float> period) override {
    EXPECT_TRUE(r_.deadlines.empty()) << "the period is handed over before the first step";
    r_.periods.emplace_back(period.begin(), period.end());
  }

 private:
  Recording& r_;
};

OpenOutput recording(Recording& r) {
  return [&r]() -> talvenne::Result<std::unique_ptr<ToneOutput>> {
    return std::unique_ptr<ToneOutput>(std::make_unique<RecordingOutput>(r));
  };
}

// The rhythm is the device's: the loop hands over one period once and only watches the flag.
TEST(RingLoop, OnePeriodLoopedThenStepsUntilTheStop) {
  for (auto lateness : {0ms, 7ms, 450ms}) {
    SCOPED_TRACE(testing::Message() << "wake-ups " << lateness.count() << " ms late");
    Recording r;
    r.lateness = lateness;
    auto flag = std::make_shared<std::atomic<bool>>(true);
    r.after_step = [&] {
      if (r.deadlines.size() == 45) flag->store(false);
    };
    run_ring(flag, ring_tone, recording(r), r.clock());
    ASSERT_EQ(r.periods.size(), 1u);
    EXPECT_EQ(r.periods[0].size(), 2000u * 48);
    // Late wake-ups do not add up: every step ends a whole number of steps after the start.
    ASSERT_EQ(r.deadlines.size(), 45u);
    for (std::size_t i = 0; i < r.deadlines.size(); ++i) EXPECT_EQ(r.deadlines[i], t0 + 100ms * (i + 1));
    EXPECT_TRUE(r.closed);
  }
}

TEST(RingLoop, StopMidToneLeavesAtTheNextStepAndCloses) {
  Recording r;
  auto flag = std::make_shared<std::atomic<bool>>(true);
  r.after_step = [&] {
    if (r.deadlines.size() == 3) flag->store(false);  // stopped 300 ms into the 800 ms tone
  };
  run_ring(flag, ring_tone, recording(r), r.clock());
  EXPECT_EQ(r.deadlines.size(), 3u);
  EXPECT_EQ(r.periods.size(), 1u);
  EXPECT_TRUE(r.closed);
}

TEST(RingLoop, PeriodIsTheToneThenSilence) {
  struct Case {
    RingPattern pattern;
    std::size_t tone_samples, period_samples;
  };
  const Case cases[] = {
      {ring_tone, 800 * 48, 2000 * 48},
      {ringback_tone, 1000 * 48, 5000 * 48},
      {{800, 2099, 480.0f, 0.1f}, 800 * 48, 2099 * 48},
      {{300, 250, 480.0f, 0.1f}, 250 * 48, 250 * 48},  // a tone never outlasts its period
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pattern.tone_ms << " ms of " << c.pattern.period_ms << " ms");
    const auto period = make_period(c.pattern);
    ASSERT_EQ(period.size(), c.period_samples);
    const std::vector<float> tone(period.begin(), period.begin() + static_cast<std::ptrdiff_t>(c.tone_samples));
    float peak = 0;
    for (float s : tone) peak = std::max(peak, std::abs(s));
    EXPECT_NEAR(peak, c.pattern.amplitude, 1e-3);
    EXPECT_NEAR(talvenne::test::dominant_frequency(tone, tone_rate), c.pattern.frequency, 1.0);
    EXPECT_FLOAT_EQ(tone[0], 0.0f);  // starts at a zero crossing: no click
    EXPECT_TRUE(std::all_of(period.begin() + static_cast<std::ptrdiff_t>(c.tone_samples), period.end(),
                            [](float s) { return s == 0.0f; }));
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
