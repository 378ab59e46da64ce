/*
 * Builds the name shown for this computer from the first source that has one: COMPUTERNAME,
 * HOSTNAME, /etc/hostname, then a fixed phrase.
 */
#include <fstream>
#include <optional>
#include <sstream>

#include "auth/device_key.h"
#include "base/environment.h"
#include "base/utf8.h"

namespace talvenne::auth {
namespace {

// Nullopt when the file cannot be opened or is not UTF-8; a file of blanks gives an empty name
// instead.
std::optional<std::string> hostname_file() {
  std::ifstream in("/etc/hostname", std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  std::string name = text.str();
  if (!utf8::is_valid(name)) return std::nullopt;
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
