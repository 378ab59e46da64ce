// Ring tones: a synthesised tone pattern played on the default audio output by a plain thread of
// its own, so the desk loop never waits on sound. The desk holds at most one ringer in its slot
// and stops it through the shared flag, which the thread reads every 100 ms and at once when a
// stop wakes it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace talvenne::ringer {

struct RingPattern {
  std::uint64_t tone_ms;    // the tone at the start of each period
  std::uint64_t period_ms;  // the tone, then silence to the period's end
  float frequency;          // hertz, above zero
  float amplitude;          // peak level as a factor of full scale
};

inline constexpr RingPattern ring_tone{800, 2000, 480.0f, 0.15f};
inline constexpr RingPattern ringback_tone{1000, 5000, 425.0f, 0.08f};

// True while the ringer holding it should go on; never set back to true.
using KeepRinging = std::shared_ptr<std::atomic<bool>>;

// How a ringer thread is started. The default plays through the audio output; tests may record.
using RingerLauncher = std::function<void(KeepRinging, RingPattern)>;

// The desk's ringer slot: empty, or the flag (and pattern) of the one ringer that plays.
struct RingerSlot {
  KeepRinging flag;
  std::optional<RingPattern> pattern;
  RingerLauncher launcher;  // empty: the default launcher
};

// Does nothing while the slot holds a ringer; otherwise starts one with a new flag.
void start_ringer(RingerSlot& slot, const RingPattern& pattern);
// Empties the slot, clears its flag and wakes the ringer thread; an empty slot stays as it is.
void stop_ringer(RingerSlot& slot);

// Opens the default output once and closes it, on a thread of its own, once per process: the
// first ring then finds the audio plugins loaded and the sound client's library started, and
// costs what a later ring costs. Nothing stays open, so the sound server sees no stream and no
// client between rings. The thread is joined at exit.
void warm_up_ringer();

// Plays `pattern` until `keep_ringing` is false (runs on the calling thread).
void ringer_thread(KeepRinging keep_ringing, RingPattern pattern);
// Starts ringer_thread on a plain detached thread; a thread that cannot start rings silently.
void launch_ringer_thread(KeepRinging keep_ringing, RingPattern pattern);

}  // namespace talvenne::ringer
