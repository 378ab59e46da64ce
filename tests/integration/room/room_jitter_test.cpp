// Remote audio's jitter buffer on a path that loses and delays packets: the delay that follows
// the jitter conceals no more of the audio than the fixed 60 ms it replaced, fed the very same
// packets at the very same moments.
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <random>
#include <thread>
#include <vector>

#include "room/jitter_delay.h"
#include "room/media_runtime.h"
#include "room/room.h"

namespace talvenne::room {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

// What a call's sender makes: Opus in RTP, 20 ms a packet, 8 s of them.
std::vector<GstBuffer*> opus_packets() {
  GstElement* pipeline = gst_parse_launch(
      "audiotestsrc num-buffers=400 samplesperbuffer=960 wave=sine ! audio/x-raw,rate=48000,channels=1 ! "
      "opusenc frame-size=20 ! rtpopuspay pt=111 ! appsink name=out sync=false",
      nullptr);
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  std::vector<GstBuffer*> out;
  while (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 10 * GST_SECOND)) {
    out.push_back(gst_buffer_copy_deep(gst_sample_get_buffer(sample)));
    gst_sample_unref(sample);
  }
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(sink);
  gst_object_unref(pipeline);
  return out;
}

// A receiver as a call's: packets stamped with their arrival into a jitter buffer that tells of
// packets it gave up on. Concealed: packets given up on, and packets let out after their
// delay had passed (the mixer behind plays those as silence). A packet is let out once it and
// all before it have arrived. The arrivals are the path's, not when this busy machine got round
// to pushing them, so both receivers meet exactly the same path.
class Receiver {
 public:
  Receiver() {
    pipeline_ = gst_parse_launch(
        "appsrc name=in is-live=true format=time do-timestamp=false "
        "caps=application/x-rtp,media=audio,clock-rate=48000,encoding-name=OPUS,payload=111 ! "
        "rtpjitterbuffer name=jb do-lost=true ! fakesink sync=false async=false",
        nullptr);
    in_ = gst_bin_get_by_name(GST_BIN(pipeline_), "in");
    jitterbuffer_ = gst_bin_get_by_name(GST_BIN(pipeline_), "jb");
    GstPad* out = gst_element_get_static_pad(jitterbuffer_, "src");
    gst_pad_add_probe(out, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM), count,
                      this, nullptr);
    gst_object_unref(out);
  }
  ~Receiver() {
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    gst_object_unref(jitterbuffer_);
    gst_object_unref(in_);
    gst_object_unref(pipeline_);
  }
  GstElement* jitterbuffer() { return jitterbuffer_; }
  void start() { gst_element_set_state(pipeline_, GST_STATE_PLAYING); }
  // `at`: the arrival after the first packet's moment. Stamped a little ahead of when it is
  // pushed, so the jitter buffer never gives a packet up because this thread pushed it late.
  void push(GstBuffer* packet, std::chrono::microseconds at) {
    GstBuffer* copy = gst_buffer_copy(packet);
    {
      std::lock_guard lock(mutex_);
      if (!first_) first_ = running_now();
      GST_BUFFER_DTS(copy) = GST_BUFFER_PTS(copy) = *first_ + lead + GstClockTime(at.count()) * GST_USECOND;
      arrivals_[sequence_number(copy)] = GST_BUFFER_DTS(copy);
    }
    gst_app_src_push_buffer(GST_APP_SRC(in_), copy);
  }
  // Ends the stream and waits for the jitter buffer to let out what it holds.
  bool finish() {
    gst_app_src_end_of_stream(GST_APP_SRC(in_));
    GstBus* bus = gst_element_get_bus(pipeline_);
    GstMessage* done =
        gst_bus_timed_pop_filtered(bus, 10 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool ended = done && GST_MESSAGE_TYPE(done) == GST_MESSAGE_EOS;
    if (done) gst_message_unref(done);
    gst_object_unref(bus);
    return ended;
  }
  int concealed() const { return lost_ + late_; }
  int lost() const { return lost_; }
  int late() const { return late_; }
  guint delay_ms() {
    guint latency = 0;
    g_object_get(jitterbuffer_, "latency", &latency, nullptr);
    return latency;
  }

 private:
  static GstPadProbeReturn count(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    auto* self = static_cast<Receiver*>(data);
    if (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
      GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
      const GstStructure* s = gst_event_get_structure(event);
      GstClockTime duration = 0;
      if (GST_EVENT_TYPE(event) == GST_EVENT_CUSTOM_DOWNSTREAM && s && gst_structure_has_name(s, "GstRTPPacketLost"))
        self->lost_ += gst_structure_get_clock_time(s, "duration", &duration) && duration > 0
                           ? int((duration + 10 * GST_MSECOND) / (20 * GST_MSECOND))
                           : 1;
      return GST_PAD_PROBE_OK;
    }
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    GstEvent* segment_event = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0);
    if (segment_event && GST_BUFFER_PTS_IS_VALID(buffer)) {
      const GstSegment* segment = nullptr;
      gst_event_parse_segment(segment_event, &segment);
      const GstClockTime due = gst_segment_to_running_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer)) +
                               self->delay_ms() * GST_MSECOND;
      std::lock_guard lock(self->mutex_);
      self->let_out_ = std::max(self->let_out_, self->arrivals_[sequence_number(buffer)]);
      if (self->let_out_ > due) ++self->late_;
    }
    if (segment_event) gst_event_unref(segment_event);
    return GST_PAD_PROBE_OK;
  }
  static std::uint16_t sequence_number(GstBuffer* packet) {
    std::uint8_t header[4] = {};
    gst_buffer_extract(packet, 0, header, sizeof header);
    return std::uint16_t(header[2] << 8 | header[3]);
  }
  GstClockTime running_now() {
    GstClock* clock = gst_element_get_clock(pipeline_);
    const GstClockTime now = clock ? gst_clock_get_time(clock) - gst_element_get_base_time(pipeline_) : 0;
    if (clock) gst_object_unref(clock);
    return now;
  }
  static constexpr GstClockTime lead = 300 * GST_MSECOND;
  GstElement* pipeline_;
  GstElement* in_;
  GstElement* jitterbuffer_;
  std::mutex mutex_;
  std::optional<GstClockTime> first_;
  std::map<std::uint16_t, GstClockTime> arrivals_;
  GstClockTime let_out_ = 0;
  int lost_ = 0, late_ = 0;
};

struct Path {
  const char* what;
  double loss;
  std::chrono::milliseconds jitter;
};

void PrintTo(const Path& path, std::ostream* out) { *out << path.what; }

class RoomJitter : public testing::TestWithParam<Path> {};

TEST_P(RoomJitter, TheFollowingDelayConcealsNoMoreThanTheFixedOne) {
  ensure_media_engine();
  const auto sent = opus_packets();
  ASSERT_GE(sent.size(), 400u);
  const int packets = int(sent.size());

  // Which packets the path loses and how late it brings the others, the same for both.
  std::mt19937 random(31);
  std::vector<std::pair<std::chrono::microseconds, GstBuffer*>> arrivals;
  int dropped = 0;
  for (int i = 0; i < packets; ++i) {
    const bool lose = std::bernoulli_distribution(GetParam().loss)(random);
    const auto late = std::chrono::microseconds(
        std::uniform_int_distribution<std::int64_t>(0, GetParam().jitter.count() * 1000)(random));
    if (lose && i > 0 && i < packets - 1) {
      ++dropped;
      continue;
    }
    arrivals.emplace_back(std::chrono::milliseconds(20 * i) + late, sent[std::size_t(i)]);
  }
  std::stable_sort(arrivals.begin(), arrivals.end(), [](auto& a, auto& b) { return a.first < b.first; });

  Receiver fixed, following;
  g_object_set(fixed.jitterbuffer(), "latency", guint(60), nullptr);
  JitterDelay::Settings settings;
  settings.least = RoomOptions{}.jitter_buffer;
  follow_jitter(following.jitterbuffer(), settings);
  fixed.start();
  following.start();
  const auto start = Steady::now();
  for (auto& [at, packet] : arrivals) {
    std::this_thread::sleep_until(start + at);
    fixed.push(packet, at);
    following.push(packet, at);
  }
  ASSERT_TRUE(fixed.finish());
  ASSERT_TRUE(following.finish());
  for (GstBuffer* packet : sent) gst_buffer_unref(packet);

  std::printf(
      "%s: %d of %d lost on the way; concealed with 60 ms %d (%d given up, %d late), following %d "
      "(%d given up, %d late) at %u ms\n",
      GetParam().what, dropped, packets, fixed.concealed(), fixed.lost(), fixed.late(), following.concealed(),
      following.lost(), following.late(), following.delay_ms());
  EXPECT_GE(fixed.concealed(), dropped);
  EXPECT_LE(following.concealed(), fixed.concealed());
  // And waits less for it: the path's jitter and a step, not 60 ms.
  EXPECT_LE(following.delay_ms(), guint(GetParam().jitter.count() + 20));
}

INSTANTIATE_TEST_SUITE_P(Paths, RoomJitter,
                         testing::Values(Path{"5 % loss, 30 ms jitter", 0.05, 30ms}, Path{"5 % loss", 0.05, 0ms}),
                         [](const auto& info) { return info.index == 0 ? "LossAndJitter" : "LossOnly"; });

}  // namespace
}  // namespace talvenne::room
