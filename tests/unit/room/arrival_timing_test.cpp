#include "room/arrival_timing.h"

#include <gtest/gtest.h>

#include <vector>

namespace talvenne::room {
namespace {

constexpr std::int64_t ms = 1'000'000;

struct Packet {
  std::int64_t stamped, arrived, expected;
};

struct Case {
  const char* what;
  std::vector<Packet> packets;  // 20 ms packets in order, times in ms
};

class ArrivalTimingTest : public testing::TestWithParam<Case> {};

TEST_P(ArrivalTimingTest, RetimesAsExpected) {
  ArrivalTiming timing(std::chrono::milliseconds(20));
  int i = 0;
  for (const auto& p : GetParam().packets) {
    EXPECT_EQ(timing.retime(p.stamped * ms, p.arrived * ms), p.expected * ms) << GetParam().what << ", packet " << i;
    ++i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ArrivalTimingTest,
    testing::Values(
        // Stamps the jitter buffer gives on time, a little early or late (a packet it held back
        // for a missing one) are the ones played.
        Case{"on time", {{0, 0, 0}, {20, 35, 20}, {40, 25, 40}, {60, 120, 60}}},
        // The sender's timestamps leap 500 ms ahead of its sending: the audio is played as it
        // arrives, and stays continuous while the lead lasts.
        Case{"leap ahead", {{0, 0, 0}, {520, 20, 20}, {540, 40, 40}, {560, 62, 60}, {580, 80, 80}}},
        // The lead shrinks as the jitter buffer follows the sender again: kept continuous within
        // the slack, then moved back to the stamps; never later than the arrival.
        Case{"lead shrinks",
             {{0, 0, 0}, {520, 20, 20}, {530, 40, 30}, {540, 60, 40}, {550, 80, 80}, {570, 100, 100}, {120, 120, 120}}},
        // A leap while the packets come in a burst after a stall: only what is ahead of now moves.
        Case{"burst", {{0, 0, 0}, {20, 90, 20}, {40, 90, 40}, {300, 92, 92}, {320, 92, 112}, {340, 140, 132}}}),
    [](const testing::TestParamInfo<Case>& info) {
      std::string name = info.param.what;
      for (auto& c : name)
        if (c == ' ') c = '_';
      return name;
    });

}  // namespace
}  // namespace talvenne::room
