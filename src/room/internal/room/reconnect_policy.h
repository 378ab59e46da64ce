// How long to wait before each attempt to rejoin after the signalling connection dropped.
#pragma once

#include <chrono>
#include <optional>

namespace talvenne::room {

// Ten attempts whose pauses add up to 44-52 s: none, 0.3 s, then a growing pause capped at 7 s,
// with up to 1 s of jitter from the third attempt on so many clients do not rejoin in step.
// attempt counts from 0; random01 is in [0, 1). nullopt: give up.
std::optional<std::chrono::milliseconds> next_delay(int attempt, double random01);

inline constexpr int reconnect_attempts = 10;

}  // namespace talvenne::room
