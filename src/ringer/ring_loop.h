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

// One period's tone: mono float samples at tone_rate, `tone_ms` long (never longer than the
// period, so tones cannot pile up in the output).
std::vector<float> make_tone(const RingPattern& pattern);
// How many 100 ms steps one period sleeps: whole steps, at least one so a loop never spins.
std::uint64_t steps_per_period(const RingPattern& pattern);

// An open audio output. Closing it (destroying it) silences at once whatever still sounds.
class ToneOutput {
 public:
  virtual ~ToneOutput() = default;
  // Hands samples (mono, tone_rate) to the output's mixer without waiting for them to play.
  virtual void play(std::span<const float> samples) = 0;
};

using OpenOutput = std::function<Result<std::unique_ptr<ToneOutput>>()>;
// The ringer thread's time. Steps are slept to deadlines a step apart, so a period lasts its
// length however late each wake-up comes.
struct StepClock {
  using time_point = std::chrono::steady_clock::time_point;
  std::function<time_point()> now;
  std::function<void(time_point)> sleep_until;
};

// The ringer thread's body: open, then tone and steps per period while the flag holds, then close.
// An output that does not open is the warn line and an immediate return.
void run_ring(const KeepRinging& keep_ringing, const RingPattern& pattern, const OpenOutput& open,
              const StepClock& clock);

// Starts `body` on a detached thread through `start`; a start that throws rings silently.
using ThreadStart = std::function<void(std::function<void()> body)>;
void launch_detached(const KeepRinging& keep_ringing, const RingPattern& pattern, const ThreadStart& start);

// The computer's default audio output through GStreamer, with a short device buffer.
Result<std::unique_ptr<ToneOutput>> open_default_output();

}  // namespace talvenne::ringer
