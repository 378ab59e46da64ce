#include "room/jitter_delay.h"

#include <gtest/gtest.h>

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

TEST(JitterDelay, IsBoundedAndTakesANewSenderClockAsANewStart) {
  JitterDelay delay({});
  Stream stream;
  stream.feed(delay, 1, [](int) { return 0.0; });
  stream.feed(delay, 1, [](int i) { return i == 10 ? 165.0 : 0.0; });
  EXPECT_EQ(delay.delay(), milliseconds(180));
  stream.feed(delay, 1, [](int i) { return i == 10 ? 195.0 : 0.0; });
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
