/*
 * Creates the program's spdlog loggers and works out the level of each from a comma-separated
 * filter. setup_logging() finds or makes the loggers, hands new ones a shared stderr sink and sets
 * the level that filter_level() returns. logger() then only looks names up in spdlog's registry,
 * so setup_logging() has to run first; before that, a lookup falls back to whatever default logger
 * spdlog has.
 */
#include "base/log.h"

#include <spdlog/sinks/stdout_color_sinks.h>

#include <array>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

namespace talvenne::log {

namespace {

constexpr std::array program_targets = {main_target, desk_target, ringer_target, tray_target, autostart_target};

// Makes the lookup and the registration in make_or_get() one step when two threads run
// setup_logging() at once.
std::mutex setup_mutex;

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::optional<spdlog::level::level_enum> level_named(std::string_view name) {
  // spdlog reads an unknown name as "off"; a misspelt level must not silence a target.
  const auto level = spdlog::level::from_str(std::string(name));
  // The name "off" itself passes; an empty name is dropped like a misspelt one, so a stray comma
  // in the filter does no harm.
  if (level == spdlog::level::off && name != "off") return std::nullopt;
  return level;
}

// Whether `target` is `name` or lies under it ("talvenne" holds "talvenne::desk", not "talvennex").
bool under(std::string_view target, std::string_view name) {
  if (!target.starts_with(name)) return false;
  return target.size() == name.size() || target.substr(name.size()).starts_with("::");
}

spdlog::color_mode style_from(const char* value) {
  const std::string_view style = value ? value : "";
  if (style == "always") return spdlog::color_mode::always;
  if (style == "never") return spdlog::color_mode::never;
  return spdlog::color_mode::automatic;
}

// spdlog throws when a name is registered twice, so the lookup comes first and setup can be
// repeated. A logger that already exists keeps its own sinks.
std::shared_ptr<spdlog::logger> make_or_get(std::string_view name, spdlog::sink_ptr sink) {
  if (auto existing = spdlog::get(std::string(name))) return existing;
  auto created = std::make_shared<spdlog::logger>(std::string(name), std::move(sink));
  spdlog::register_logger(created);
  return created;
}

}  // namespace

// With "warn,talvenne=debug", the target "talvenne::desk" gets debug through its parent and
// "livekit" gets the bare warn.
spdlog::level::level_enum filter_level(std::string_view filter, std::string_view target,
                                       spdlog::level::level_enum fallback) {
  std::optional<spdlog::level::level_enum> bare;
  std::optional<spdlog::level::level_enum> named;
  std::size_t named_length = 0;
  while (!filter.empty()) {
    const auto comma = filter.find(',');
    const std::string_view directive = trimmed(filter.substr(0, comma));
    filter = comma == std::string_view::npos ? std::string_view() : filter.substr(comma + 1);
    const auto equals = directive.find('=');
    if (equals == std::string_view::npos) {
      if (auto level = level_named(directive)) bare = level;
      continue;
    }
    const std::string_view name = trimmed(directive.substr(0, equals));
    const auto level = level_named(trimmed(directive.substr(equals + 1)));
    // Every name that gets this far is the target or one of its parents, so the longest is the
    // nearest. An equal length means the same name, and the strict comparison lets the later
    // directive replace the earlier.
    if (!level || name.empty() || !under(target, name) || name.size() < named_length) continue;
    named = level;
    named_length = name.size();
  }
  return named.value_or(bare.value_or(fallback));
}

void setup_logging() {
  std::lock_guard lock(setup_mutex);
  static const auto sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
  sink->set_color_mode(style_from(std::getenv("SPDLOG_STYLE")));
  const char* filter_text = std::getenv("SPDLOG_LEVEL");
  const std::string_view filter = filter_text ? filter_text : "";
  const auto set_up = [&](std::string_view target, spdlog::level::level_enum fallback) {
    make_or_get(target, sink)->set_level(filter_level(filter, target, fallback));
  };
  for (auto target : program_targets) set_up(target, spdlog::level::info);
  set_up(media_target, spdlog::level::warn);
  set_up(room_target, spdlog::level::warn);
  // This makes the main logger the answer of logger() for unknown names.
  spdlog::set_default_logger(spdlog::get(std::string(main_target)));
}

std::shared_ptr<spdlog::logger> logger(std::string_view target) {
  if (auto found = spdlog::get(std::string(target))) return found;
  return spdlog::default_logger();
}

}  // namespace talvenne::log
