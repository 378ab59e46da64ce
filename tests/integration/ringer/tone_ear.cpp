#include "tone_ear.h"

#include <gst/app/gstappsink.h>

#include <algorithm>
#include <cmath>
#include <span>

#include "audio_capture.h"
#include "test_support.h"

namespace talvenne::test {

ToneEar::ToneEar() {
  gst_init(nullptr, nullptr);
  // Short periods so a tone is heard as soon as it plays; a long buffer so a loaded machine that
  // reads late loses no samples (a lost stretch would shorten a tone as measured).
  pipeline_ = gst_parse_launch(
      (std::string("pulsesrc device=speaker.monitor buffer-time=1000000 latency-time=5000 ! ") + capture_tail).c_str(),
      nullptr);
  if (pipeline_) sink_ = gst_bin_get_by_name(GST_BIN(pipeline_), "out");
}

ToneEar::~ToneEar() {
  if (!pipeline_) return;
  gst_element_set_state(pipeline_, GST_STATE_NULL);
  if (sink_) gst_object_unref(sink_);
  gst_object_unref(pipeline_);
}

void ToneEar::start() {
  if (!sink_) return;
  gst_element_set_state(pipeline_, GST_STATE_PLAYING);
  std::vector<float> warmup;
  while (warmup.size() < static_cast<std::size_t>(capture_rate / 10) && pull_samples(sink_, warmup, 5 * GST_SECOND)) {
  }
  // Drop what is already queued so sample 0 is about now.
  while (pull_samples(sink_, warmup, 0)) {
  }
  heard_ = {};
  // The clock runs ahead of the samples' stamps by the capture's latency: measured here, on a
  // buffer taken as it came in.
  if (pull(5 * GST_SECOND)) latency_ = clock_position() - std::min(clock_position(), samples().size());
}

void HeardSamples::append(GstClockTime stamp, const float* data, std::size_t count) {
  if (GST_CLOCK_TIME_IS_VALID(stamp)) {
    if (!GST_CLOCK_TIME_IS_VALID(first_)) first_ = stamp;
    // Beyond a jitter of 2 ms, a jump in the stamps is what the source dropped (it marks that
    // buffer DISCONT): as much silence in its place.
    const auto expected = static_cast<std::size_t>(
        gst_util_uint64_scale_round(stamp - std::min(stamp, first_), capture_rate, GST_SECOND));
    if (expected > samples_.size() + capture_rate / 500) {
      lost_ += expected - samples_.size();
      samples_.resize(expected, 0.0f);
    }
  }
  samples_.insert(samples_.end(), data, data + count);
}

std::size_t ToneEar::clock_position() const {
  GstClock* clock = pipeline_ ? gst_element_get_clock(pipeline_) : nullptr;
  if (!clock) return samples().size();
  const GstClockTime running = gst_clock_get_time(clock) - gst_element_get_base_time(pipeline_);
  gst_object_unref(clock);
  const GstClockTime first = heard_.first();
  if (!GST_CLOCK_TIME_IS_VALID(first)) return samples().size();
  return static_cast<std::size_t>(
      gst_util_uint64_scale_round(running - std::min(running, first), capture_rate, GST_SECOND));
}

bool ToneEar::pull(GstClockTime timeout) {
  GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink_), timeout);
  if (!sample) return false;
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  GstMapInfo map;
  if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
    heard_.append(GST_BUFFER_PTS(buffer), reinterpret_cast<const float*>(map.data), map.size / sizeof(float));
    gst_buffer_unmap(buffer, &map);
  }
  gst_sample_unref(sample);
  return true;
}

bool ToneEar::capture_to(std::size_t count) {
  while (samples().size() < count)
    if (!sink_ || !pull(5 * GST_SECOND)) return false;
  return true;
}

std::size_t ToneEar::position_now() const { return clock_position() - std::min(clock_position(), latency_); }

std::vector<ToneBurst> find_bursts(const std::vector<float>& samples, int rate) {
  constexpr double level = 0.02;
  const std::size_t window = static_cast<std::size_t>(rate / 200);
  const std::size_t min_len = static_cast<std::size_t>(rate / 50);
  // A dip this short is kept inside its burst and measured there as a gap: a tone broken by the
  // device running dry must not count as two tones.
  const std::size_t max_dip = static_cast<std::size_t>(rate / 10);
  std::vector<ToneBurst> bursts;
  bool on = false;
  for (std::size_t at = 0; at + window <= samples.size(); at += window) {
    const bool loud = rms(std::span(samples.data() + at, window)) > level;
    if (loud && !on) {
      if (!bursts.empty() && at - bursts.back().end < max_dip)
        on = true;  // a short dip: the same burst goes on
      else
        bursts.push_back({at, at + window}), on = true;
    }
    if (loud) bursts.back().end = at + window;
    if (!loud) on = false;
  }
  std::erase_if(bursts, [&](const ToneBurst& b) { return b.end - b.start < min_len; });
  const auto audible = [&](std::size_t i) { return std::abs(samples[i]) >= level; };
  for (auto& b : bursts) {
    // From the first audible sample to the last, not the 5 ms windows around them.
    while (b.start < b.end && !audible(b.start)) ++b.start;
    while (b.end > b.start && !audible(b.end - 1)) --b.end;
    std::span<const float> tone(samples.data() + b.start, b.end - b.start);
    b.frequency = dominant_frequency(tone, rate);
    std::size_t quiet = 0;
    for (std::size_t i = b.start; i < b.end; ++i) {
      quiet = audible(i) ? 0 : quiet + 1;
      b.longest_quiet = std::max(b.longest_quiet, quiet);
      b.peak = std::max(b.peak, static_cast<double>(std::abs(samples[i])));
    }
  }
  return bursts;
}

}  // namespace talvenne::test
