// The lines one logger writes while a LogLines lives, as formatted for the terminal.
#pragma once

#include <spdlog/sinks/ringbuffer_sink.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.h"

namespace talvenne::test {

// Attaches a ring buffer sink to the named logger for its own lifetime, so a test can read back
// what was logged. The sink holds the last 64 lines; a 65th pushes out the oldest.
class LogLines {
 public:
  explicit LogLines(std::string_view target)
      : target_(target), lines_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64)) {
    log::logger(target_)->sinks().push_back(lines_);
  }
  ~LogLines() {
    auto& sinks = log::logger(target_)->sinks();
    // Matches by pointer, so only this object's sink goes and others on the same logger stay.
    sinks.erase(std::remove(sinks.begin(), sinks.end(), lines_), sinks.end());
  }
  LogLines(const LogLines&) = delete;
  LogLines& operator=(const LogLines&) = delete;

  std::vector<std::string> lines() const { return lines_->last_formatted(); }
  std::vector<std::string> lines_with(std::string_view text) const {
    std::vector<std::string> found;
    for (auto& line : lines())
      if (line.find(text) != std::string::npos) found.push_back(line);
    return found;
  }

 private:
  std::string target_;
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> lines_;
};

}  // namespace talvenne::test
