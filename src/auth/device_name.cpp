#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

#include "auth/device_key.h"

namespace talvenne::auth {
namespace {

bool valid_utf8(std::string_view text) {
  static constexpr std::uint32_t least[] = {0, 0x80, 0x800, 0x10000};
  for (std::size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    std::uint32_t code = c;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1, code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, code = c & 0x07;
    } else {
      return false;
    }
    if (i + extra >= text.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    if (code < least[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> hostname_file() {
  std::ifstream in("/etc/hostname", std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  std::string name = text.str();
  if (!valid_utf8(name)) return std::nullopt;
  const char* blanks = " \t\r\n\v\f";
  auto first = name.find_first_not_of(blanks);
  if (first == std::string::npos) return std::string();
  auto last = name.find_last_not_of(blanks);
  return name.substr(first, last - first + 1);
}

}  // namespace

std::string device_display_name() {
  auto name = environment("COMPUTERNAME");
  if (!name) name = environment("HOSTNAME");
  if (!name) name = hostname_file();
  return "Talvenne on " + name.value_or("this computer");
}

}  // namespace talvenne::auth
