// The program's loggers for the Windows test build: the same targets on one stderr sink, without
// the media engine's routing (GStreamer is not part of this build).
#include <spdlog/sinks/stdout_sinks.h>

#include <map>
#include <mutex>
#include <string>

#include "base/log.h"

namespace talvenne::log {

std::shared_ptr<spdlog::logger> logger(std::string_view target) {
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
  std::lock_guard lock(mutex);
  auto found = loggers.find(target);
  if (found != loggers.end()) return found->second;
  auto made = std::make_shared<spdlog::logger>(std::string(target), std::make_shared<spdlog::sinks::stderr_sink_mt>());
  loggers.emplace(std::string(target), made);
  return made;
}

void setup_logging() {}

}  // namespace talvenne::log
