#include "room/path_watch.h"

#include <gtest/gtest.h>

#include <vector>

namespace talvenne::room {
namespace {

struct Sample {
  int at_ms;
  std::uint64_t count;
  bool live;
  bool quiet;  // expected
};

struct Case {
  const char* what;
  std::vector<Sample> samples;
};

class StallWatchTest : public testing::TestWithParam<Case> {};

TEST_P(StallWatchTest, TellsAQuietLivePath) {
  StallWatch watch(std::chrono::milliseconds(4000));
  const Clock::steady_time start{};
  for (const auto& s : GetParam().samples) {
    EXPECT_EQ(watch.sample(start + std::chrono::milliseconds(s.at_ms), s.count, s.live), s.quiet)
        << GetParam().what << ", at " << s.at_ms << " ms";
    EXPECT_EQ(watch.quiet(), s.quiet);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, StallWatchTest,
                         testing::Values(
                             // Packets keep coming, however slowly (DTX frames, the server's reports): never quiet.
                             Case{"packets keep coming",
                                  {{0, 1, true, false}, {3900, 2, true, false}, {7800, 3, true, false}}},
                             Case{"quiet from the last packet",
                                  {{0, 1, true, false},
                                   {1000, 2, true, false},
                                   {4900, 2, true, false},
                                   {5000, 2, true, true},
                                   {9000, 2, true, true}}},
                             // Nothing is expected on a path that is not live (nobody heard, nothing published); once
                             // live, the time counts from then.
                             Case{"not live",
                                  {{0, 5, false, false},
                                   {10000, 5, false, false},
                                   {13000, 5, true, false},
                                   {16900, 5, true, false},
                                   {17000, 5, true, true}}},
                             // A packet ends the quiet; losing liveness (a muted caller) does too, and starts afresh.
                             Case{"back",
                                  {{0, 1, true, false},
                                   {4000, 1, true, true},
                                   {4250, 2, true, false},
                                   {8250, 2, true, true},
                                   {8500, 2, false, false},
                                   {9000, 2, true, false},
                                   {12999, 2, true, false}}}));

}  // namespace
}  // namespace talvenne::room
