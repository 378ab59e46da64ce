#include "room/arrival_timing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvenne::room {
namespace {

constexpr double ms = 1'000'000;

// 20 ms buffers in order; times in ms. `kept`: how much of the buffer plays; the marks: 'r' the
// timeline starts afresh, 'i' faded in, 'o' cut and faded out.
struct Buffer {
  double stamped, arrived, pts, kept;
  const char* marks = "";
};

struct Case {
  const char* what;
  std::vector<Buffer> buffers;
  // How long the stream's first audio is kept whole; the other cases start long before.
  double first_words = 0;
};

std::string marks_of(const ArrivalTiming::Step& step) {
  std::string out;
  if (step.restart) out += 'r';
  if (step.fade_in) out += 'i';
  if (step.fade_out) out += 'o';
  return out;
}

class ArrivalTimingTest : public testing::TestWithParam<Case> {};

TEST_P(ArrivalTimingTest, PlacesEachBufferAsExpected) {
  ArrivalTiming::Settings settings;
  settings.first_words = std::chrono::nanoseconds(std::int64_t(GetParam().first_words * ms));
  ArrivalTiming timing(settings);
  int i = 0;
  for (const auto& b : GetParam().buffers) {
    const auto step = timing.place(std::int64_t(b.stamped * ms), std::int64_t(20 * ms), std::int64_t(b.arrived * ms));
    EXPECT_NEAR(double(step.pts) / ms, b.pts, 1e-6) << "buffer " << i;
    EXPECT_NEAR(double(step.keep) / ms, b.kept, 1e-6) << "buffer " << i;
    EXPECT_EQ(marks_of(step), b.marks) << "buffer " << i;
    ++i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ArrivalTimingTest,
    testing::Values(
        // The jitter buffer's stamps, on time or a little behind the arrival (a packet it held
        // back for a missing one, one late on the path), are the ones played, whole.
        Case{"on time", {{0, 0, 0, 20, "r"}, {20, 35, 20, 20}, {40, 41, 40, 20}, {60, 120, 60, 20}}},
        // The sender's timestamps leap 500 ms ahead of its sending: the audio plays on where it
        // was, continuous, while the lead lasts and after it.
        Case{"leap ahead",
             {{0, 0, 0, 20, "r"}, {520, 20, 20, 20}, {540, 40, 40, 20}, {560, 62, 60, 20}, {80, 80, 80, 20}}},
        // Stamps that close up (the jitter buffer following a sender whose clock runs slow) are
        // followed once the place lies more than 10 ms ahead of them: one cut.
        Case{"stamps close up",
             {{0, 0, 0, 20, "r"}, {15, 20, 20, 20}, {30, 40, 40, 20}, {45, 60, 60, 2.5, "o"}, {60, 80, 62.5, 20, "i"}}},
        // After a delay spike the held packets come at once, stamped from their late arrival on
        // (the jitter buffer starts afresh), and the next ones are stamped as far ahead: the
        // timeline starts afresh at the arrival, then every other buffer is cut to its faded
        // first 2.5 ms, the next faded in, until the place is back within 10 ms of the arrival.
        Case{"after a spike",
             {{0, 0, 0, 20, "r"},
              {20, 20, 20, 20},
              {260, 160, 160, 20, "ri"},
              {280, 160, 180, 2.5, "o"},
              {300, 160, 182.5, 20, "i"},
              {320, 161, 202.5, 2.5, "o"},
              {340, 180, 205, 20, "i"},
              {360, 200, 225, 2.5, "o"},
              {380, 220, 227.5, 20, "i"},
              {400, 240, 247.5, 20},
              {420, 260, 267.5, 20}}},
        // A stream that stops and comes back later than its place (a pause, a stall with nothing
        // concealed) starts afresh where its audio belongs, faded in from the silence between.
        Case{"pause", {{0, 0, 0, 20, "r"}, {20, 20, 20, 20}, {300, 300, 300, 20, "ri"}, {320, 320, 320, 20}}},
        // The first words come unevenly (a decoder and a device starting): kept whole for their
        // first 60 ms here, then what they left queued is drained as ever.
        Case{"first words",
             {{0, 30, 0, 20, "r"},
              {20, 31, 20, 20},
              {40, 32, 40, 20},
              {60, 40, 60, 2.5, "o"},
              {80, 60, 62.5, 20, "i"},
              {100, 80, 82.5, 20}},
             60}),
    [](const testing::TestParamInfo<Case>& info) {
      std::string name = info.param.what;
      for (auto& c : name)
        if (c == ' ') c = '_';
      return name;
    });

}  // namespace
}  // namespace talvenne::room
