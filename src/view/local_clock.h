// The local clock the view reads: the current instant and the computer's time zone.
// Tests give their own instant and zone.
#pragma once

#include <QDateTime>
#include <QTimeZone>

#include <chrono>
#include <functional>

namespace talvenne::view {

// Microseconds, as the engine's time stamps: any RFC 3339 year fits without overflow.
using Instant = std::chrono::sys_time<std::chrono::microseconds>;

struct LocalClock {
  std::function<Instant()> now;
  QTimeZone zone;

  // The system clock in the computer's time zone.
  static LocalClock system();
  // A clock standing at `at` in `zone`.
  static LocalClock fixed(Instant at, QTimeZone zone);

  // An instant as local date and time, with the offset that applies at that instant.
  QDateTime local(Instant at) const;
};

}  // namespace talvenne::view
