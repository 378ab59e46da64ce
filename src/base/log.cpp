#include "base/log.h"

#include <gst/gst.h>
#include <spdlog/cfg/env.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include <array>
#include <mutex>

namespace talvenne::log {

namespace {

constexpr std::array program_targets = {main_target, desk_target, ringer_target, tray_target, autostart_target};

std::mutex setup_mutex;

std::shared_ptr<spdlog::logger> make_or_get(std::string_view name, spdlog::sink_ptr sink) {
  if (auto existing = spdlog::get(std::string(name))) return existing;
  auto created = std::make_shared<spdlog::logger>(std::string(name), std::move(sink));
  spdlog::register_logger(created);
  return created;
}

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

void forward_gst(GstDebugCategory* category, GstDebugLevel level, const gchar* file, const gchar* function,
                 gint line, GObject*, GstDebugMessage* message, gpointer) {
  static const auto media = logger(media_target);
  const auto spd_level = from_gst(level);
  if (!media->should_log(spd_level)) return;
  const char* text = gst_debug_message_get(message);
  media->log(spdlog::source_loc{file, line, function}, spd_level, "{}: {}", gst_debug_category_get_name(category),
             text ? text : "");
}

}  // namespace

void setup_logging() {
  std::lock_guard lock(setup_mutex);
  static const auto sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
  for (auto target : program_targets) make_or_get(target, sink)->set_level(spdlog::level::info);
  make_or_get(media_target, sink)->set_level(spdlog::level::warn);
  make_or_get(room_target, sink)->set_level(spdlog::level::warn);
  spdlog::set_default_logger(spdlog::get(std::string(main_target)));
  spdlog::cfg::load_env_levels();
}

std::shared_ptr<spdlog::logger> logger(std::string_view target) {
  if (auto found = spdlog::get(std::string(target))) return found;
  return spdlog::default_logger();
}

void route_gstreamer_log() {
  gst_debug_remove_log_function(gst_debug_log_default);
  gst_debug_add_log_function(forward_gst, nullptr, nullptr);
  // Keep GStreamer from formatting messages nobody will see.
  gst_debug_set_default_threshold(to_gst(logger(media_target)->level()));
  gst_debug_set_active(TRUE);
}

}  // namespace talvenne::log
