// Pieces of URLs as text.
#pragma once

#include <string>
#include <string_view>

namespace talvenne {

// Every byte but the unreserved ASCII characters (letters, digits, "-", ".", "_", "~") as %HH.
std::string percent_encode(std::string_view text);

// Every trailing "/" removed, nothing else.
std::string trim_trailing_slashes(std::string_view url);

}  // namespace talvenne
