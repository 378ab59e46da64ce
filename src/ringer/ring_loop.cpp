#include "ringer/ring_loop.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <numbers>

#include "base/log.h"

namespace talvenne::ringer {

std::vector<float> make_tone(const RingPattern& pattern) {
  const std::uint64_t ms = std::min(pattern.tone_ms, pattern.period_ms);
  std::vector<float> samples(static_cast<std::size_t>(ms * tone_rate / 1000));
  const double step = 2.0 * std::numbers::pi * static_cast<double>(pattern.frequency) / tone_rate;
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<float>(pattern.amplitude * std::sin(step * static_cast<double>(i)));
  return samples;
}

std::uint64_t steps_per_period(const RingPattern& pattern) {
  return std::max<std::uint64_t>(1, pattern.period_ms / static_cast<std::uint64_t>(ring_step.count()));
}

namespace {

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
  const std::vector<float> tone = make_tone(pattern);
  const std::uint64_t steps = steps_per_period(pattern);
  const auto period = ring_step * steps;
  auto period_start = clock.now();
  while (ringing(keep_ringing)) {
    output->play(tone);
    for (std::uint64_t step = 1; step <= steps && ringing(keep_ringing); ++step)
      clock.sleep_until(period_start + ring_step * step);
    period_start += period;
    // A thread held up for a whole period starts afresh rather than ringing to catch up.
    if (const auto now = clock.now(); now > period_start + period) period_start = now;
  }
  output.reset();
}

void launch_detached(const KeepRinging& keep_ringing, const RingPattern& pattern, const ThreadStart& start) {
  try {
    start([keep_ringing, pattern] { ringer_thread(keep_ringing, pattern); });
  } catch (const std::exception& error) {
    warn_no_sound(std::string("the ringer thread could not start: ") + error.what());
  }
}

}  // namespace talvenne::ringer
