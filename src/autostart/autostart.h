// Start at login: the program registers itself to start hidden when the user logs in, and
// renews that registration at every start that finds it missing, switched off, or naming
// another program. Failures only log; start-up always goes on.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace talvenne::autostart {

inline constexpr const char* registration_name = "Velmora Talvenne";
inline constexpr const char* background_argument = "--background";

// What starts at login: a name, the program and its arguments.
struct Registration {
  std::string name;
  std::string program;  // the full path as UTF-8 text
  std::vector<std::string> arguments;
};

// The platform's start-at-login facility: the XDG autostart folder here, the registry on Windows.
class StartAtLogin {
 public:
  virtual ~StartAtLogin() = default;
  // True when the registration is present, switched on and starts this very command.
  virtual Result<bool> is_on(const Registration& registration) = 0;
  // Writes the registration (replacing one that is off or names another command).
  virtual Result<void> switch_on(const Registration& registration) = 0;
};

// Fails only for a program path that is empty.
Result<Registration> make_registration(std::string program, std::vector<std::string> arguments);

// The facility of this platform.
std::unique_ptr<StartAtLogin> platform_start_at_login();

// The running program's full path, as text (characters that are not valid Unicode become U+FFFD).
std::optional<std::string> running_program_path();

// Checks and, when needed, switches on; logs under "talvenne::autostart" and never fails.
void ensure_start_at_login(StartAtLogin& facility, const std::string& program_path);
// The same with this platform's facility.
void ensure_start_at_login(const std::string& program_path);
// The same for the running program; a path that cannot be read stops it silently.
void ensure_start_at_login();

}  // namespace talvenne::autostart
