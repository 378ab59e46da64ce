// Logging: one logger per module, levels from SPDLOG_LEVEL, colours from SPDLOG_STYLE. The room
// routes GStreamer's messages into the media logger (platform/gst_log.h).
#pragma once

#include <spdlog/spdlog.h>

#include <memory>
#include <string_view>

namespace talvenne::log {

inline constexpr std::string_view main_target = "talvenne";
inline constexpr std::string_view desk_target = "talvenne::desk";
inline constexpr std::string_view ringer_target = "talvenne::ringer";
inline constexpr std::string_view tray_target = "talvenne::tray";
inline constexpr std::string_view autostart_target = "talvenne::autostart";
// The media engine's own messages, and those of our room client, which stands where a LiveKit
// SDK would: both are quiet (warn) unless the filter asks for more.
inline constexpr std::string_view media_target = "gstreamer";
inline constexpr std::string_view room_target = "livekit";

// The level a filter such as "warn,talvenne=debug,talvenne::desk=trace" gives `target`: the
// directive naming the target or the nearest of its parents (a parent is a prefix ending at
// "::"), else the filter's bare level, else `fallback`. Of equal directives the last wins; a
// directive with an unknown level is dropped.
spdlog::level::level_enum filter_level(std::string_view filter, std::string_view target,
                                       spdlog::level::level_enum fallback);

// Creates every logger on one stderr sink: info for the program's targets, warn for the
// media engine's and the room client's, then the filter of SPDLOG_LEVEL over them; colours
// as SPDLOG_STYLE says ("always", "never", else "auto": only on a terminal).
// Safe to call more than once; later calls re-read both variables.
void setup_logging();

// The logger of a target; setup_logging() creates them, an unknown name gets the main one.
std::shared_ptr<spdlog::logger> logger(std::string_view target);

}  // namespace talvenne::log
