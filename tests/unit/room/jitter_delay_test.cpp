#include "room/jitter_delay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

namespace talvenne::room {
namespace {

using std::chrono::milliseconds;
constexpr std::int64_t ms = 1'000'000;

// 20 ms Opus packets at 48 kHz; `late(i)` is how much later than the earliest packet i arrives
// (ms). Returns the delay after each second.
struct Stream {
  std::uint32_t first_rtp = 1000;
  std::int64_t sent = 0;  // ms of the next packet
  std::vector<std::int64_t> feed(JitterDelay& delay, int seconds, const std::function<double(int)>& late) {
    std::vector<std::int64_t> after;
    for (int i = 0; i < seconds * 50; ++i, sent += 20) {
      const auto rtp = std::uint32_t(first_rtp + std::uint64_t(sent) * 48);
      delay.on_packet(sent * ms + std::int64_t(late(i) * ms), rtp, 48000);
      if ((i + 1) % 50 == 0) after.push_back(delay.delay().count());
    }
    return after;
  }
};

auto uniform(double most) {
  return [most, random = std::mt19937(7)](int) mutable { return std::uniform_real_distribution(0.0, most)(random); };
}

TEST(JitterDelay, StaysAtTheLeastOnACleanPathAndAcrossTheRtpWrap) {
  JitterDelay delay({});
  Stream stream;
  stream.first_rtp = 0xFFFF0000u;  // wraps after about 1.4 s
  for (auto d : stream.feed(delay, 20, [](int i) { return (i % 3) * 0.5; })) EXPECT_EQ(d, 20);
}

TEST(JitterDelay, GrowsAtOnceToTheLatenessSeenAndShrinksStepByStepOnceCalm) {
  JitterDelay delay({});
  Stream stream;
  // 30 ms of jitter: the latest packets plus the margin, in whole steps.
  auto jittery = stream.feed(delay, 5, uniform(30));
  EXPECT_EQ(jittery.front(), 40);
  EXPECT_EQ(jittery.back(), 40);
  // Calm again: held while the jitter is remembered, then one step each memory span.
  auto calm = stream.feed(delay, 40, [](int) { return 0.0; });
  EXPECT_EQ(calm[8], 40);
  EXPECT_EQ(calm[15], 30);
  EXPECT_EQ(calm[25], 20);
  EXPECT_EQ(calm.back(), 20);
  // A worse spell later grows it again at once.
  EXPECT_EQ(stream.feed(delay, 1, uniform(80)).back(), 90);
}

// A few late packets (this process or a server held up a moment) leave the delay as it was; the
// fifth while the others are remembered grows it to the least late of those five.
TEST(JitterDelay, AFewLatePacketsDoNotGrowItTheFifthDoes) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, double>> late;  // packet index in a 12 s stream, ms late
    std::int64_t after;
  };
  const auto at = [](std::vector<int> indices, double ms_late) {
    std::vector<std::pair<int, double>> late;
    for (int i : indices) late.emplace_back(i, ms_late);
    return late;
  };
  auto five = at({100, 110, 120, 130}, 25.0);
  five.emplace_back(140, 15.0);
  const Case cases[] = {
      {"one packet 15 ms late", at({100}, 15.0), 20},
      {"one packet 150 ms late", at({100}, 150.0), 20},
      {"four in one second", at({100, 110, 120, 130}, 25.0), 20},
      {"five in one second", five, 30},
      {"five over 8 s", at({100, 200, 300, 400, 500}, 25.0), 40},
      {"five, the first forgotten by the fifth", at({20, 560, 570, 580, 590}, 25.0), 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    JitterDelay delay({});
    Stream stream;
    auto after = stream.feed(delay, 12, [&](int i) {
      for (auto [index, ms_late] : c.late)
        if (i == index) return ms_late;
      return 0.0;
    });
    EXPECT_EQ(after.back(), c.after);
    // Where it stays, it never moved, not even for a moment.
    if (c.after == 20) {
      EXPECT_EQ(*std::max_element(after.begin(), after.end()), 20);
    }
  }
}

// A delay spike holds every packet for a while and lets them go together: one late moment
// however many packets it held, so one or two leave the delay as it was; spikes that recur grow
// it as any lateness does.
TEST(JitterDelay, ASpikesPacketsArrivingTogetherCountOnce) {
  struct Case {
    const char* what;
    std::vector<int> starts;  // packet indices a spike starts at, in a 12 s stream
    double held;              // ms each spike holds the packets for
    std::int64_t after;
  };
  const Case cases[] = {
      {"one 60 ms spike", {100}, 60, 20},
      {"one 120 ms spike", {100}, 120, 20},
      {"two 120 ms spikes a second apart", {100, 150}, 120, 20},
      {"five 120 ms spikes in 5 s", {100, 150, 200, 250, 300}, 120, 130},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    JitterDelay delay({});
    Stream stream;
    const int held = int(c.held / 20);
    auto after = stream.feed(delay, 12, [&](int i) {
      // Held from the spike's start until it ends, then all at once.
      for (int start : c.starts)
        if (i >= start && i < start + held) return double((start + held) * 20 - i * 20);
      return 0.0;
    });
    EXPECT_EQ(after.back(), c.after);
    if (c.after == 20) {
      EXPECT_EQ(*std::max_element(after.begin(), after.end()), 20);
    }
  }
}

TEST(JitterDelay, IsBoundedAndTakesANewSenderClockAsANewStart) {
  JitterDelay delay({});
  Stream stream;
  stream.feed(delay, 1, [](int) { return 0.0; });
  const auto spell = [](double ms_late) { return [ms_late](int i) { return i >= 10 && i < 15 ? ms_late : 0.0; }; };
  stream.feed(delay, 1, spell(165.0));
  EXPECT_EQ(delay.delay(), milliseconds(180));
  stream.feed(delay, 1, spell(195.0));
  EXPECT_EQ(delay.delay(), milliseconds(200));

  JitterDelay restarted({});
  Stream again;
  again.feed(restarted, 2, [](int) { return 0.0; });
  // The sender's timestamps leap half a second, then an hour ahead: not lateness.
  for (std::uint32_t leap : {48000u / 2, 48000u * 3600u}) {
    again.first_rtp += leap;
    for (auto d : again.feed(restarted, 2, [](int) { return 0.0; })) EXPECT_EQ(d, 20) << "after a leap of " << leap;
  }
}

}  // namespace
}  // namespace talvenne::room
