// Keeps remote audio, as it leaves the decoder, on one continuous timeline that follows the
// audio's arrival, and drains what it holds beyond that.
//
// The mixer places each stream's audio end to end once it has started, whatever small jumps the
// stamps make, so the stamps alone do not decide when audio plays: what was queued stays queued.
// A delay spike brings its held packets all at once; the jitter buffer then starts its stamps
// afresh from the late arrival (a packet later than its stamp and delay is taken for a sender
// that paused), so the audio after the burst is stamped ahead of its arrival by about the spike,
// and played that much later for the rest of the call. A sender whose timestamps leap ahead of
// its sending does the same. Here each buffer keeps the place that follows the one before, and
// while that place lies ahead of the audio's arrival by more than a little, the timeline is pulled
// back by cutting buffers short, each cut faded to silence and the next buffer faded in from it
// (no click), one buffer in two at most, as adaptive playout drops what is queued beyond its
// target. Audio that would come later than its place (a stream that paused, or stopped and came
// back) starts the timeline afresh, faded in.
#pragma once

#include <chrono>
#include <cstdint>

#include <gst/gst.h>

namespace talvenne::room {

class ArrivalTiming {
 public:
  struct Settings {
    // A place further ahead of where the audio belongs than this is drained. The audio belongs at
    // its stamp (which the jitter buffer puts a little before its arrival), or at its arrival if
    // the stamp lies after that.
    std::chrono::nanoseconds drain_above{std::chrono::milliseconds(10)};
    // What is left of a buffer cut short, faded out; the fade-in of the one after.
    std::chrono::nanoseconds fade{std::chrono::microseconds(2500)};
    // Audio this much later than its place starts the timeline afresh.
    std::chrono::nanoseconds late_restart{std::chrono::milliseconds(10)};
    // The stream's first audio is never drained: a decoder and a device just started hand it on
    // unevenly, and what it holds is the caller's first words. What it leaves queued is drained
    // after.
    std::chrono::nanoseconds first_words{std::chrono::milliseconds(500)};
  };
  // What becomes of one buffer.
  struct Step {
    std::int64_t pts;       // its running time
    std::int64_t keep;      // how much of it from its start is played (ns): all, or a cut
    bool fade_in = false;   // its first `fade` rises from silence
    bool fade_out = false;  // the part kept falls to silence by its end
    bool restart = false;   // the timeline starts afresh here (a discontinuity)
  };

  explicit ArrivalTiming(Settings settings) : settings_(settings) {}

  // A buffer stamped `stamped` of `duration` (running times, ns) that leaves the decoder at `now`.
  Step place(std::int64_t stamped, std::int64_t duration, std::int64_t now);

  const Settings& settings() const { return settings_; }

 private:
  Settings settings_;
  bool started_ = false;
  bool cut_last_ = false;
  bool fade_next_ = false;
  std::int64_t next_ = 0;
  std::int64_t first_ = 0;  // the place of the stream's first audio
};

// Applies an ArrivalTiming to the raw audio leaving `pad` (in the pad's running time).
void keep_to_arrival(GstPad* pad, ArrivalTiming::Settings settings = {});

}  // namespace talvenne::room
