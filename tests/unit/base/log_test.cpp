/*
 * Checks how a filter text becomes the level of a log target. The first test goes the whole way:
 * it sets SPDLOG_LEVEL, runs setup_logging and asks the resulting logger for its level. The second
 * calls filter_level directly for the finer matching rules. The environment and the loggers belong
 * to the whole process, so the first test puts both back to their defaults at the end.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/log.h"

namespace talvenne::log {
namespace {

struct LevelCase {
  const char* filter;  // SPDLOG_LEVEL, or nullptr for unset
  std::string_view target;
  spdlog::level::level_enum expected;
};

// With no directive for it, a target keeps its own default: info for the program's targets, warn
// for media and room. A bare level replaces those defaults. In the row that starts with off, media
// is off, autostart gets warn from its parent and tray gets trace from its own directive.
TEST(Logging, LevelsFromTheFilter) {
  const LevelCase cases[] = {
      {nullptr, main_target, spdlog::level::info},
      {nullptr, desk_target, spdlog::level::info},
      {nullptr, autostart_target, spdlog::level::info},
      {nullptr, media_target, spdlog::level::warn},
      {nullptr, room_target, spdlog::level::warn},
      {"livekit=debug", room_target, spdlog::level::debug},
      {"talvenne::desk=debug", desk_target, spdlog::level::debug},
      {"talvenne::desk=debug", ringer_target, spdlog::level::info},
      {"talvenne::desk=debug", media_target, spdlog::level::warn},
      {"error", tray_target, spdlog::level::err},
      {"error", media_target, spdlog::level::err},
      {"warn,gstreamer=debug", main_target, spdlog::level::warn},
      {"warn,gstreamer=debug", media_target, spdlog::level::debug},
      // A parent's directive reaches every target under it, the nearest one wins.
      {"talvenne=debug", desk_target, spdlog::level::debug},
      {"talvenne=debug", main_target, spdlog::level::debug},
      {"talvenne=debug", room_target, spdlog::level::warn},
      {"off,talvenne=warn,talvenne::tray=trace", autostart_target, spdlog::level::warn},
      {"off,talvenne=warn,talvenne::tray=trace", tray_target, spdlog::level::trace},
      {"off,talvenne=warn,talvenne::tray=trace", media_target, spdlog::level::off},
  };
  for (const auto& c : cases) {
    // A null filter must not reach the string constructor.
    SCOPED_TRACE(std::string(c.filter ? c.filter : "(unset)") + " " + std::string(c.target));
    if (c.filter) {
      setenv("SPDLOG_LEVEL", c.filter, 1);
    } else {
      unsetenv("SPDLOG_LEVEL");
    }
    // Runs again for each row, so it has to apply a new filter to loggers that already exist.
    setup_logging();
    EXPECT_EQ(logger(c.target)->level(), c.expected);
  }
  unsetenv("SPDLOG_LEVEL");
  setup_logging();
}

struct FilterCase {
  const char* filter;
  const char* target;
  spdlog::level::level_enum expected;
};

// A directive covers its target and what follows a double colon, so desk does not reach desktop.
// The longer name wins whatever the order; for equal names the later directive wins.
TEST(Logging, FilterMatchesWholeNamesAtTheSeparator) {
  const FilterCase cases[] = {
      {"talvenne::desk=debug", "talvenne::desktop", spdlog::level::info},
      {"talvenne::desk=debug", "talvenne::desk::calls", spdlog::level::debug},
      {"talv=debug", "talvenne", spdlog::level::info},
      {"talvenne::desk=trace,talvenne=error", "talvenne::desk", spdlog::level::trace},
      {"talvenne=error,talvenne=debug", "talvenne::ringer", spdlog::level::debug},
      // A directive the filter cannot read is dropped, never taken as "off".
      {"talvenne=loud", "talvenne", spdlog::level::info},
      {"loud", "talvenne", spdlog::level::info},
      {" warn , talvenne = debug ", "talvenne", spdlog::level::debug},
      {"=debug,,", "talvenne", spdlog::level::info},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.filter) + " " + c.target);
    // Info is the fallback passed in, so a row expecting it shows that no directive applied.
    EXPECT_EQ(filter_level(c.filter, c.target, spdlog::level::info), c.expected);
  }
}

}  // namespace
}  // namespace talvenne::log
