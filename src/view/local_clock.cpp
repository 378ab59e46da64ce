/*
 * Pairs a source of the current instant with a time zone, and turns instants into Qt dates in that
 * zone.
 */
#include "view/local_clock.h"

namespace talvenne::view {

LocalClock LocalClock::system() {
  return {[] { return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now()); },
          QTimeZone::systemTimeZone()};
}

LocalClock LocalClock::fixed(Instant at, QTimeZone zone) {
  return {[at] { return at; }, std::move(zone)};
}

QDateTime LocalClock::local(Instant at) const {
  // Floor rounds to the past before 1970 too: -1 µs becomes -1 ms, not 0.
  const auto ms = std::chrono::floor<std::chrono::milliseconds>(at.time_since_epoch());
  return QDateTime::fromMSecsSinceEpoch(ms.count(), zone);
}

}  // namespace talvenne::view
