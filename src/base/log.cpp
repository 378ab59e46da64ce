#include "base/log.h"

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

}  // namespace talvenne::log
