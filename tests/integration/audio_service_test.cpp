// The test run's sound server is real: a tone played to the default speaker is captured from
// its monitor, and the default microphone gives what the run set up (silence or a sine).
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "audio_capture.h"
#include "test_support.h"

namespace {

constexpr int rate = talvenne::test::capture_rate;

GstElement* launch(const std::string& description) {
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
  EXPECT_EQ(error, nullptr) << (error ? error->message : "");
  return pipeline;
}

// Pulls about `seconds` of mono float samples from the appsink named "out".
std::vector<float> capture(GstElement* pipeline, double seconds) {
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
  std::vector<float> samples;
  const auto wanted = static_cast<std::size_t>(seconds * rate);
  while (samples.size() < wanted && talvenne::test::pull_samples(sink, samples, 5 * GST_SECOND)) {
  }
  gst_object_unref(sink);
  return samples;
}

const std::string capture_caps = talvenne::test::capture_tail;

TEST(AudioService, ToneOnTheSpeakerIsCapturedFromItsMonitor) {
  GstElement* listener = launch("pulsesrc device=speaker.monitor ! " + capture_caps);
  GstElement* player =
      launch("audiotestsrc wave=sine freq=1000 volume=0.4 is-live=true ! audioconvert ! audioresample ! pulsesink");
  ASSERT_TRUE(listener && player);
  gst_element_set_state(listener, GST_STATE_PLAYING);
  gst_element_set_state(player, GST_STATE_PLAYING);

  auto samples = capture(listener, 1.5);
  gst_element_set_state(player, GST_STATE_NULL);
  gst_element_set_state(listener, GST_STATE_NULL);
  gst_object_unref(player);
  gst_object_unref(listener);

  ASSERT_GE(samples.size(), static_cast<std::size_t>(rate));
  // Skip the start, where the stream may still be silent.
  std::span<const float> tail(samples.data() + samples.size() - rate / 2 - 16384, 16384 + rate / 2);
  EXPECT_GT(talvenne::test::rms(tail), 0.05);
  EXPECT_NEAR(talvenne::test::dominant_frequency(tail, rate), 1000.0, 5.0);
}

TEST(AudioService, DefaultMicrophone) {
  const char* expected = std::getenv("TALVENNE_EXPECT_MIC_HZ");
  GstElement* mic = launch("pulsesrc ! " + capture_caps);
  ASSERT_TRUE(mic);
  gst_element_set_state(mic, GST_STATE_PLAYING);
  auto samples = capture(mic, 1.0);
  gst_element_set_state(mic, GST_STATE_NULL);
  gst_object_unref(mic);
  ASSERT_GE(samples.size(), static_cast<std::size_t>(rate / 2));
  if (expected) {
    EXPECT_GT(talvenne::test::rms(samples), 0.01);
    EXPECT_NEAR(talvenne::test::dominant_frequency(samples, rate), std::atof(expected), 5.0);
  } else {
    EXPECT_LT(talvenne::test::rms(samples), 1e-4);
  }
}

}  // namespace

int main(int argc, char** argv) {
  gst_init(&argc, &argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
