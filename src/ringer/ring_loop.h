// The ringer's pieces below the public header: the tone, the period loop over an output that can
// be swapped, and the thread start. The desk uses ringer.h; tests use these.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "ringer/ringer.h"

namespace talvenne::ringer {

inline constexpr int tone_rate = 48000;
inline constexpr std::chrono::milliseconds ring_step{100};

// One period of the pattern: mono float samples at tone_rate, `period_ms` long, the tone (never
// longer than the period) at its start and silence after it.
std::vector<float> make_period(const RingPattern& pattern);

// An open audio output. Closing it (destroying it) silences at once whatever still sounds.
class ToneOutput {
 public:
  virtual ~ToneOutput() = default;
  // Plays `period` (mono, tone_rate) over and over, each time straight after the last, until the
  // output closes. The device's own clock keeps the rhythm, so a busy thread cannot stretch it.
  virtual void loop(std::span<const float> period) = 0;
};

using OpenOutput = std::function<Result<std::unique_ptr<ToneOutput>>()>;
// The ringer thread's time. Steps are slept to deadlines a step apart, so the flag is read once a
// step however late each wake-up comes.
struct StepClock {
  using time_point = std::chrono::steady_clock::time_point;
  std::function<time_point()> now;
  std::function<void(time_point)> sleep_until;
};

// The ringer thread's body: open, hand the output one period to loop, then sleep in steps while
// the flag holds and close. An output that does not open is the warn line and an immediate return.
void run_ring(const KeepRinging& keep_ringing, const RingPattern& pattern, const OpenOutput& open,
              const StepClock& clock);

// Starts `body` on a detached thread through `start`; a start that throws rings silently.
using ThreadStart = std::function<void(std::function<void()> body)>;
void launch_detached(const KeepRinging& keep_ringing, const RingPattern& pattern, const ThreadStart& start);

// The computer's default audio output through GStreamer, with a device buffer that rides out a
// busy machine.
Result<std::unique_ptr<ToneOutput>> open_default_output();

// warm_up_ringer's body, on the calling thread: opens the default output and closes it.
Result<void> warm_up_output();
}  // namespace talvenne::ringer
