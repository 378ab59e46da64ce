#include <gst/gst.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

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

TEST(Logging, GStreamerMessagesReachTheMediaLogger) {
  unsetenv("SPDLOG_LEVEL");
  setup_logging();
  gst_init(nullptr, nullptr);
  route_gstreamer_log();
  auto captured = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
  auto media = logger(media_target);
  media->sinks().push_back(captured);

  GstDebugCategory* category = nullptr;
  GST_DEBUG_CATEGORY_INIT(category, "talvennetest", 0, "test");
  gst_debug_log(category, GST_LEVEL_WARNING, __FILE__, "test", __LINE__, nullptr, "a warning %d", 7);
  gst_debug_log(category, GST_LEVEL_DEBUG, __FILE__, "test", __LINE__, nullptr, "a debug line");

  const auto lines = captured->last_formatted();
  media->sinks().pop_back();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("talvennetest: a warning 7"), std::string::npos);
  EXPECT_NE(lines[0].find("[gstreamer]"), std::string::npos);
  EXPECT_NE(lines[0].find("warning"), std::string::npos);
}

}  // namespace
}  // namespace talvenne::log
