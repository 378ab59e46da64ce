#include "ringer/ringer.h"

#include <thread>

#include "ringer/ring_loop.h"

namespace talvenne::ringer {

void start_ringer(RingerSlot& slot, const RingPattern& pattern) {
  if (slot.flag) return;
  slot.flag = std::make_shared<std::atomic<bool>>(true);
  slot.pattern = pattern;
  if (slot.launcher)
    slot.launcher(slot.flag, pattern);
  else
    launch_ringer_thread(slot.flag, pattern);
}

void stop_ringer(RingerSlot& slot) {
  KeepRinging flag = std::move(slot.flag);
  slot.flag.reset();
  slot.pattern.reset();
  if (flag) flag->store(false);
}

void ringer_thread(KeepRinging keep_ringing, RingPattern pattern) {
  const StepClock clock{[] { return std::chrono::steady_clock::now(); },
                        [](StepClock::time_point deadline) { std::this_thread::sleep_until(deadline); }};
  run_ring(keep_ringing, pattern, open_default_output, clock);
}

void launch_ringer_thread(KeepRinging keep_ringing, RingPattern pattern) {
  launch_detached(keep_ringing, pattern, [](std::function<void()> body) { std::thread(std::move(body)).detach(); });
}

}  // namespace talvenne::ringer
