#include "tone_ear.h"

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
  samples_.clear();
}

bool ToneEar::capture_to(std::size_t count) {
  while (samples_.size() < count)
    if (!sink_ || !pull_samples(sink_, samples_, 5 * GST_SECOND)) return false;
  return true;
}

std::vector<ToneBurst> find_bursts(const std::vector<float>& samples, int rate) {
  const std::size_t window = static_cast<std::size_t>(rate / 200);
  const std::size_t min_len = static_cast<std::size_t>(rate / 50);
  // A loaded machine can drop a few capture periods; a gap that short is the capture's, never the
  // ringer's (its silences last a second and more).
  const std::size_t max_dropout = static_cast<std::size_t>(rate / 10);
  std::vector<ToneBurst> bursts;
  bool on = false;
  for (std::size_t at = 0; at + window <= samples.size(); at += window) {
    const bool loud = rms(std::span(samples.data() + at, window)) > 0.02;
    if (loud && !on) {
      if (!bursts.empty() && at - bursts.back().end < max_dropout)
        on = true;  // a short dip: the same burst goes on
      else
        bursts.push_back({at, at + window}), on = true;
    }
    if (loud) bursts.back().end = at + window;
    if (!loud) on = false;
  }
  std::erase_if(bursts, [&](const ToneBurst& b) { return b.end - b.start < min_len; });
  for (auto& b : bursts) {
    std::span<const float> tone(samples.data() + b.start, b.end - b.start);
    b.frequency = dominant_frequency(tone, rate);
    for (float s : tone) b.peak = std::max(b.peak, static_cast<double>(std::abs(s)));
  }
  return bursts;
}

}  // namespace talvenne::test
