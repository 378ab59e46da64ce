// The ringer slot as the ringer module gives it, for as long as that module is not built here.
#include "ringer/ringer.h"

namespace talvenne::ringer {

void start_ringer(RingerSlot& slot, const RingPattern& pattern) {
  if (slot.flag) return;
  slot.flag = std::make_shared<std::atomic<bool>>(true);
  slot.pattern = pattern;
  if (slot.launcher) slot.launcher(slot.flag, pattern);
}

void stop_ringer(RingerSlot& slot) {
  if (!slot.flag) return;
  slot.flag->store(false);
  slot.flag.reset();
  slot.pattern.reset();
}

}  // namespace talvenne::ringer
