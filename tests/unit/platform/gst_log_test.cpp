// GStreamer's debug messages end up in the media logger, filtered by that logger's level.
#include "platform/gst_log.h"

#include <gst/gst.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <cstdlib>

#include "base/log.h"

namespace talvenne::platform {
namespace {

TEST(GstLog, MessagesReachTheMediaLoggerAboveItsLevel) {
  unsetenv("SPDLOG_LEVEL");
  log::setup_logging();
  gst_init(nullptr, nullptr);
  // The media runtime may have routed it already; each message still arrives once.
  route_gstreamer_log();
  route_gstreamer_log();
  auto captured = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
  auto media = log::logger(log::media_target);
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
}  // namespace talvenne::platform
