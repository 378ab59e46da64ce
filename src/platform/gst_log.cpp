/*
 * Carries GStreamer's debug messages into the media logger. route_gstreamer_log sets GStreamer's
 * threshold from that logger's level, and forward_gst then maps each message that arrives back to
 * an spdlog level and logs it with its category and source position. The level is copied at that
 * moment: raising the logger's level later still filters in forward_gst, but lowering it does not
 * lower GStreamer's threshold until route_gstreamer_log runs again.
 */
#include "platform/gst_log.h"

#include <gst/gst.h>

#include "base/log.h"

namespace talvenne::platform {

namespace {

spdlog::level::level_enum from_gst(GstDebugLevel level) {
  switch (level) {
    case GST_LEVEL_ERROR: return spdlog::level::err;
    case GST_LEVEL_WARNING: return spdlog::level::warn;
    case GST_LEVEL_FIXME:
    case GST_LEVEL_INFO: return spdlog::level::info;
    case GST_LEVEL_DEBUG: return spdlog::level::debug;
    default: return spdlog::level::trace;
  }
}

GstDebugLevel to_gst(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace: return GST_LEVEL_TRACE;
    case spdlog::level::debug: return GST_LEVEL_DEBUG;
    case spdlog::level::info: return GST_LEVEL_INFO;
    case spdlog::level::warn: return GST_LEVEL_WARNING;
    case spdlog::level::err:
    case spdlog::level::critical: return GST_LEVEL_ERROR;
    default: return GST_LEVEL_NONE;
  }
}

void forward_gst(GstDebugCategory* category, GstDebugLevel level, const gchar* file, const gchar* function, gint line,
                 GObject*, GstDebugMessage* message, gpointer) {
  // Never destroyed: GStreamer's threads may still log while the process's statics go at exit.
  static const auto& media = *new std::shared_ptr<spdlog::logger>(log::logger(log::media_target));
  const auto spd_level = from_gst(level);
  // Must come before gst_debug_message_get, which is what formats the text.
  if (!media->should_log(spd_level)) return;
  const char* text = gst_debug_message_get(message);
  media->log(spdlog::source_loc{file, line, function}, spd_level, "{}: {}", gst_debug_category_get_name(category),
             text ? text : "");
}

}  // namespace

void route_gstreamer_log() {
  gst_debug_remove_log_function(gst_debug_log_default);
  // Once only, however often it is called: a second copy would print every message twice.
  gst_debug_remove_log_function(forward_gst);
  gst_debug_add_log_function(forward_gst, nullptr, nullptr);
  gst_debug_set_default_threshold(to_gst(log::logger(log::media_target)->level()));
  gst_debug_set_active(TRUE);
}

}  // namespace talvenne::platform
