// Reading the environment.
#pragma once

#include <optional>
#include <string>

namespace talvenne {

// The variable's value; nothing when it is unset or not valid UTF-8 (such a value is taken as unset).
std::optional<std::string> environment(const char* name);

}  // namespace talvenne
