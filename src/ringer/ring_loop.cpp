/*
 * Builds one period of tone and silence and loops it on an audio output while a shared flag holds.
 * The output does the repeating; the thread only polls the flag and then closes the output.
 * Ringing reports its failures as log warnings, while warm_up_output returns them.
 */
#include "ringer/ring_loop.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <numbers>

#include "base/log.h"

namespace talvenne::ringer {

std::vector<float> make_period(const RingPattern& pattern) {
  const auto samples_for = [](std::uint64_t ms) { return static_cast<std::size_t>(ms * tone_rate / 1000); };
  std::vector<float> samples(samples_for(pattern.period_ms), 0.0f);
  // Capped at the period, or the loop below would write past the buffer.
  const std::size_t tone = samples_for(std::min(pattern.tone_ms, pattern.period_ms));
  const double step = 2.0 * std::numbers::pi * static_cast<double>(pattern.frequency) / tone_rate;
  for (std::size_t i = 0; i < tone; ++i)
    samples[i] = static_cast<float>(pattern.amplitude * std::sin(step * static_cast<double>(i)));
  return samples;
}

namespace {

// An empty flag pointer counts as not ringing.
bool ringing(const KeepRinging& flag) { return flag && flag->load(); }

void warn_no_sound(const std::string& why) { log::logger(log::ringer_target)->warn("no ring sound: {}", why); }

}  // namespace

void run_ring(const KeepRinging& keep_ringing, const RingPattern& pattern, const OpenOutput& open,
              const StepClock& clock) {
  auto opened = open();
  if (!opened) {
    warn_no_sound(opened.error().joined());
    return;
  }
  auto output = std::move(opened).value();
  const std::vector<float> period = make_period(pattern);
  output->loop(period);
  const auto start = clock.now();
  // Deadlines count from start (step 3 is start + 300 ms), so late wake-ups do not add up.
  for (std::uint64_t step = 1; ringing(keep_ringing); ++step) clock.sleep_until(start + ring_step * step);
  // Closes the output while period, which its span points into, still exists.
  output.reset();
}

Result<void> warm_up_output() {
  auto opened = open_default_output();
  if (!opened) return std::move(opened).error();
  return {};
}

void launch_detached(const KeepRinging& keep_ringing, const RingPattern& pattern, const ThreadStart& start) {
  try {
    // Captures copies, as the thread may outlive the caller's arguments.
    start([keep_ringing, pattern] { ringer_thread(keep_ringing, pattern); });
  } catch (const std::exception& error) {
    warn_no_sound(std::string("the ringer thread could not start: ") + error.what());
  }
}

}  // namespace talvenne::ringer
