#include <gtest/gtest.h>

#include <vector>

#include "room/playout.h"

namespace talvenne::room {
namespace {

constexpr std::int64_t ms = 1'000'000;

struct Measure {
  double skew_ms;  // the device's clock against the pipeline's, as measured
  bool quiet;
  double corrected_ms;  // what the sink is asked to correct
};

struct Case {
  const char* what;
  std::vector<Measure> measures;
};

class SpeakerSlavingTest : public testing::TestWithParam<Case> {};

TEST_P(SpeakerSlavingTest, CorrectsOnlyInTheQuietAndInSteps) {
  SpeakerSlaving slaving;
  int i = 0;
  for (const auto& m : GetParam().measures) {
    EXPECT_NEAR(double(slaving.on_measure(std::int64_t(m.skew_ms * ms), m.quiet)) / double(ms), m.corrected_ms, 0.01)
        << "measure " << i;
    ++i;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SpeakerSlavingTest,
                         testing::Values(
                             // Within 2.5 ms nothing moves; beyond it, in the quiet, the whole difference at once.
                             Case{"small in the quiet", {{2, true, 0}, {-2, true, 0}}},
                             Case{"beyond in the quiet", {{-3, true, -3}, {0, true, 0}}},
                             // A device that started 40 ms late while the caller speaks: nothing until a pause, then
                             // 10 ms a step, each measure after taken against the corrected clock.
                             Case{"late start, words first",
                                  {{-40, false, 0},
                                   {-40, false, 0},
                                   {-40, true, -10},
                                   {-30, true, -10},
                                   {-20, true, -10},
                                   {-10, true, -10},
                                   {0, true, 0}}},
                             // Mid-speech only a difference beyond all reason is put right, a step at a time.
                             Case{"far off while loud", {{-1500, false, -10}, {-1490, false, -10}}},
                             // Measures are smoothed: one stray reading is not corrected.
                             Case{"one stray reading", {{0, true, 0}, {-16, true, 0}, {0, true, 0}}}),
                         [](const testing::TestParamInfo<Case>& info) {
                           std::string name = info.param.what;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
}  // namespace talvenne::room
