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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.filter ? c.filter : "(unset)") + " " + std::string(c.target));
    if (c.filter) {
      setenv("SPDLOG_LEVEL", c.filter, 1);
    } else {
      unsetenv("SPDLOG_LEVEL");
    }
    setup_logging();
    EXPECT_EQ(logger(c.target)->level(), c.expected);
  }
  unsetenv("SPDLOG_LEVEL");
  setup_logging();
}

}  // namespace
}  // namespace talvenne::log
