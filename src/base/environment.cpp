/*
 * Wraps std::getenv so that callers get a checked copy of their own, which later environment
 * changes cannot touch.
 */
#include "base/environment.h"

#include <cstdlib>

#include "base/utf8.h"

namespace talvenne {

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !utf8::is_valid(value)) return std::nullopt;
  return std::string(value);
}

}  // namespace talvenne
