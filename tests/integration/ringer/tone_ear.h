// Listens to the test run's speaker through its monitor and finds the tones in what it heard.
#pragma once

#include <gst/gst.h>

#include <cstddef>
#include <vector>

namespace talvenne::test {

// What a capture heard, laid out in time: sample i was heard i samples after the first. A
// stretch its source reports dropped (the buffers' stamps jump; a busy machine read it too late)
// is silence here, counted in `lost`, so what comes after it keeps its time.
class HeardSamples {
 public:
  // One buffer of the capture: its stamp (running time of its first sample) and its samples.
  void append(GstClockTime stamp, const float* data, std::size_t count);
  const std::vector<float>& samples() const { return samples_; }
  std::size_t lost() const { return lost_; }
  // The stamp of sample 0, or none before the first buffer.
  GstClockTime first() const { return first_; }

 private:
  std::vector<float> samples_;
  GstClockTime first_ = GST_CLOCK_TIME_NONE;
  std::size_t lost_ = 0;
};

class ToneEar {
 public:
  ToneEar();
  ~ToneEar();
  ToneEar(const ToneEar&) = delete;
  ToneEar& operator=(const ToneEar&) = delete;

  // Waits until the monitor delivers samples, then forgets them: the capture starts here.
  void start();
  // Captures until `samples` holds at least `count` samples (false when the stream stalls).
  bool capture_to(std::size_t count);
  // Laid out in time from the capture's start, what it lost counted as silence (HeardSamples).
  const std::vector<float>& samples() const { return heard_.samples(); }
  std::size_t lost() const { return heard_.lost(); }
  // Where the capture is now, by the capture's own clock: the index the sample heard at this
  // moment has or will have, however far behind the reading of the samples is.
  std::size_t position_now() const;

 private:
  bool pull(GstClockTime timeout);
  std::size_t clock_position() const;

  GstElement* pipeline_ = nullptr;
  GstElement* sink_ = nullptr;
  HeardSamples heard_;
  std::size_t latency_ = 0;  // in samples
};

// One stretch of tone in a capture, in samples.
struct ToneBurst {
  std::size_t start = 0, end = 0;  // the first audible sample, and one past the last
  double frequency = 0, peak = 0;
  // The longest run of inaudible samples inside: a sine's zero crossing is a few samples, a hole
  // where the device ran dry is a millisecond and more.
  std::size_t longest_quiet = 0;
};

// The tones in `samples`, from 5 ms windows above a small level; stretches shorter than 20 ms
// are dropped, and dips shorter than 100 ms kept inside their burst (see longest_quiet).
std::vector<ToneBurst> find_bursts(const std::vector<float>& samples, int rate);

}  // namespace talvenne::test
