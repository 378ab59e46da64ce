/*
 * Checks the start-at-login registration and writes it when the check does not confirm it. The
 * overloads form a chain: the one without arguments finds the program's path, the next gets the
 * platform's facility, and the last does the check and the write.
 */
#include "autostart/autostart.h"

#include "base/log.h"

namespace talvenne::autostart {

Result<Registration> make_registration(std::string program, std::vector<std::string> arguments) {
  if (program.empty()) return error_from_static_text("the program path is empty");
  return Registration{registration_name, std::move(program), std::move(arguments)};
}

void ensure_start_at_login(StartAtLogin& facility, const std::string& program_path) {
  auto log = log::logger(log::autostart_target);
  // The argument is part of what is_on compares, so an entry that starts the same program without
  // it counts as off and is written again.
  auto registration = make_registration(program_path, {background_argument});
  if (!registration) {
    log->warn("could not set start at login: {}", registration.error().joined());
    return;
  }
  // A check that fails counts as off: writing again is the safe way out.
  auto on = facility.is_on(*registration);
  if (on && *on) return;
  auto switched = facility.switch_on(*registration);
  if (switched)
    log->info("Talvenne will start at login");
  else
    log->warn("could not set start at login: {}", switched.error().joined());
}

void ensure_start_at_login(const std::string& program_path) {
  auto facility = platform_start_at_login();
  ensure_start_at_login(*facility, program_path);
}

void ensure_start_at_login() {
  auto path = running_program_path();
  if (!path) return;
  ensure_start_at_login(*path);
}

}  // namespace talvenne::autostart
