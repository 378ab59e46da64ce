/*
 * Computes the wait before a reconnect attempt, counted from 0, or nothing once attempts run out.
 */
#include "room/reconnect_policy.h"

#include <algorithm>
#include <random>

#include "room/room.h"

namespace talvenne::room {

std::optional<std::chrono::milliseconds> next_delay(int attempt, double random01) {
  if (attempt < 0 || attempt >= reconnect_attempts) return std::nullopt;
  // 0, 300, 1200, 2700, 4800, then 7000 ms: a square law on 300 ms, capped.
  const long base = std::min(300L * attempt * attempt, 7000L);
  // Jitter is added after the cap: attempt 2 with 0.5 waits 1200 + 500 = 1700 ms.
  const double jitter = attempt >= 2 ? std::clamp(random01, 0.0, 1.0) * 1000.0 : 0.0;
  return std::chrono::milliseconds(base + static_cast<long>(jitter));
}

std::optional<std::chrono::milliseconds> default_reconnect_delay(int attempt) {
  // Each thread seeds its own generator once, so concurrent calls need no lock.
  static thread_local std::mt19937 random{std::random_device{}()};
  return next_delay(attempt, std::uniform_real_distribution<double>(0.0, 1.0)(random));
}

}  // namespace talvenne::room
