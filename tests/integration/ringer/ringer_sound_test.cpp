// The ringer against the test run's sound server: the tones are captured from the speaker's
// monitor and their pitch, level and on/off timing measured from the capture.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "audio_capture.h"
#include "platform/thread_priority.h"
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

// Captures until a first tone is heard, for at most `limit_ms` of sound: its bursts, none if not.
std::vector<ToneBurst> capture_until_a_tone(ToneEar& ear, double limit_ms) {
  std::vector<ToneBurst> heard;
  while (heard.empty() && ear.samples().size() < samples_for_ms(limit_ms) &&
         ear.capture_to(ear.samples().size() + samples_for_ms(50)))
    heard = find_bursts(ear.samples(), capture_rate);
  return heard;
}

// A capture the machine could not keep up with (its source dropped samples) says nothing of the
// ringer: the ring is heard again, up to this many times.
constexpr int captures = 3;

void report_lost(const ToneEar& ear, int capture) {
  std::printf("capture %d lost %.0f ms of sound: heard again\n", capture, ms(ear.lost()));
  std::fflush(stdout);
}

// Ten whole periods heard from one capture held open from before the ring: each tone its length,
// pitch and level with no hole in it, each period its length. The device keeps the rhythm, so
// the margins are the measurement's (5 ms windows, a loaded machine's capture), not the ringer's.
void expect_pattern_at_the_speaker(const RingPattern& pattern, const RingPattern& asked_meanwhile) {
  constexpr std::size_t periods = 10;
  const double tone = static_cast<double>(pattern.tone_ms), period = static_cast<double>(pattern.period_ms);
  for (int capture = 1;; ++capture) {
    ToneEar ear;
    ear.start();
    RingerSlot slot;
    start_ringer(slot, pattern);
    // Counted from the first tone heard: a loaded machine may take a while to open the device, and
    // how soon it sounds is the benchmark's to measure.
    const auto heard = capture_until_a_tone(ear, period + 2000);
    ASSERT_FALSE(heard.empty()) << "no tone heard";
    start_ringer(slot, asked_meanwhile);  // must change nothing
    // The whole periods, then the start of one more.
    ASSERT_TRUE(ear.capture_to(heard[0].start + samples_for_ms(period * periods + 300)));
    stop_ringer(slot);
    if (ear.lost() > 0) {
      report_lost(ear, capture);
      ASSERT_LT(capture, captures) << "every capture lost sound: this machine is too busy to listen";
      continue;
    }

    const auto bursts = find_bursts(ear.samples(), capture_rate);
    std::printf("%s\n", describe(bursts).c_str());
    ASSERT_EQ(bursts.size(), periods + 1) << describe(bursts);
    // How soon is the benchmark's to measure; here only that the first tone does not wait a silence out.
    EXPECT_LT(ms(bursts[0].start), period - tone) << "the ring starts with a tone";
    for (std::size_t i = 0; i < periods; ++i) {
      SCOPED_TRACE(i);
      EXPECT_NEAR(ms(bursts[i].end - bursts[i].start), tone, 30.0);
      EXPECT_LT(ms(bursts[i].longest_quiet), 1.0) << "a hole inside the tone";
      EXPECT_NEAR(bursts[i].frequency, pattern.frequency, 3.0);
      EXPECT_NEAR(bursts[i].peak, pattern.amplitude, pattern.amplitude * 0.1);
      EXPECT_NEAR(ms(bursts[i + 1].start - bursts[i].start), period, 30.0);
    }
    EXPECT_NEAR(bursts.back().frequency, pattern.frequency, 5.0);
    return;
  }
}

TEST(RingerSound, RingAtTheSpeaker) { expect_pattern_at_the_speaker(ring_tone, ringback_tone); }
TEST(RingerSound, RingbackAtTheSpeaker) { expect_pattern_at_the_speaker(ringback_tone, ring_tone); }

// The stop cuts what the device still holds: the tone ends within this long of it, as the
// speaker's monitor hears it, on a machine loaded to twice its cores as on an idle one.
constexpr double stop_to_silence_bound_ms = 100.0;

TEST(RingerSound, StopCutsTheToneShort) {
  for (int capture = 1;; ++capture) {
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
    // By the capture's clock: the ear may read behind what it hears.
    const std::size_t stopped_at = ear.position_now();
    stop_ringer(slot);
    stop_ringer(slot);
    EXPECT_FALSE(slot.flag);
    ASSERT_TRUE(ear.capture_to(stopped_at + samples_for_ms(1200)));
    if (ear.lost() > 0) {
      report_lost(ear, capture);
      ASSERT_LT(capture, captures) << "every capture lost sound: this machine is too busy to listen";
      continue;
    }

    bursts = find_bursts(ear.samples(), capture_rate);
    ASSERT_EQ(bursts.size(), 1u) << describe(bursts);
    // Left alone the tone would go on for 750 ms more.
    const double went_on = ms(bursts[0].end) - ms(stopped_at);
    std::printf("stop to silence: %.0f ms (bound %.0f ms)\n", went_on, stop_to_silence_bound_ms);
    std::fflush(stdout);
    EXPECT_LT(went_on, stop_to_silence_bound_ms) << "the tone went on after the stop: " << describe(bursts);
    return;
  }
}

// The ear keeps time across what its source dropped: a lost stretch is silence of its length,
// counted as lost, never a tone cut short or a period that came early.
TEST(HeardSamples, WhatTheSourceDroppedIsSilenceOfItsLength) {
  using talvenne::test::HeardSamples;
  constexpr GstClockTime ms10 = 10 * GST_MSECOND;
  const std::vector<float> chunk(480, 0.5f);  // 10 ms
  struct Case {
    const char* what;
    std::vector<GstClockTime> stamps;
    std::size_t samples, lost;
  };
  const Case cases[] = {
      {"nothing dropped", {0, ms10, 2 * ms10}, 3 * 480, 0},
      {"stamps a little late, within the jitter", {5 * ms10, 6 * ms10 + GST_MSECOND, 7 * ms10}, 3 * 480, 0},
      {"40 ms dropped", {0, ms10, 6 * ms10}, 7 * 480, 4 * 480},
      {"two drops", {0, 3 * ms10, 10 * ms10}, 11 * 480, 8 * 480},
      {"no stamps", {GST_CLOCK_TIME_NONE, GST_CLOCK_TIME_NONE}, 2 * 480, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HeardSamples heard;
    for (const auto stamp : c.stamps) heard.append(stamp, chunk.data(), chunk.size());
    EXPECT_EQ(heard.samples().size(), c.samples);
    EXPECT_EQ(heard.lost(), c.lost);
    // Each buffer's samples sit where its stamp puts them.
    if (GST_CLOCK_TIME_IS_VALID(c.stamps.back()) && c.lost > 0) {
      const std::size_t last =
          static_cast<std::size_t>((c.stamps.back() - c.stamps.front()) * capture_rate / GST_SECOND);
      EXPECT_EQ(heard.samples()[last], 0.5f);
      EXPECT_EQ(heard.samples()[last - 1], 0.0f);
    }
  }
}

// The names of this process's threads that run above the ordinary nice value.
std::multiset<std::string> raised_threads() {
  std::multiset<std::string> raised;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream file(task.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto name_start = stat.find('('), name_end = stat.rfind(')');
    if (name_start == std::string::npos || name_end == std::string::npos) continue;
    // After the name: state, then fields 4..; the nice value is field 19.
    std::istringstream fields(stat.substr(name_end + 2));
    std::string field;
    for (int at = 3; at <= 19 && fields >> field; ++at)
      if (at == 19 && std::stoi(field) < 0) raised.insert(stat.substr(name_start + 1, name_end - name_start - 1));
  }
  return raised;
}

// The device is fed from a thread above ordinary work, with the sound client's thread the feed
// waits on, and both get their priority back when the ring stops (the feeding thread is
// GStreamer's to reuse, the client's serves every output of the process); the ringer's own
// thread, raised too, ends with the ring.
TEST(RingerSound, FeedsFromARaisedThreadAndGivesTheRaiseBack) {
  bool allowed = false;
  std::thread([&] {
    const auto before = talvenne::platform::raise_audio_thread_priority();
    allowed = before.raised;
    talvenne::platform::restore_thread_priority(before);
  }).join();
  if (!allowed) GTEST_SKIP() << "this system refuses to raise a thread";
  ASSERT_TRUE(raised_threads().empty());

  ToneEar ear;
  ear.start();
  RingerSlot slot;
  start_ringer(slot, ring_tone);
  ASSERT_FALSE(capture_until_a_tone(ear, 3000).empty()) << "no tone heard";
  // The ringer's own thread, which stops the ring, the feeding thread (GStreamer names it after
  // the source's pad) and the sound client's threads (this test's own capture has one too),
  // nothing else.
  const auto raised = raised_threads();
  EXPECT_EQ(raised.count("ringer"), 1u);
  EXPECT_EQ(raised.count("tone:src"), 1u);
  EXPECT_GE(raised.count("threaded-ml"), 1u);
  EXPECT_EQ(raised.size(), raised.count("ringer") + raised.count("tone:src") + raised.count("threaded-ml"));
  stop_ringer(slot);
  const std::size_t stopped_at = ear.samples().size();
  while (!raised_threads().empty()) {
    ASSERT_TRUE(ear.capture_to(ear.samples().size() + samples_for_ms(50)));
    ASSERT_LT(ear.samples().size(), stopped_at + samples_for_ms(5000)) << "the raise was kept after the stop";
  }
}

}  // namespace
