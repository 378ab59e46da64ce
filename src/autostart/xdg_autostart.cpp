#include "autostart/xdg_autostart.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "autostart/desktop_entry.h"
#include "base/utf8.h"

namespace talvenne::autostart {

namespace fs = std::filesystem;

namespace {

AppError io_error(const std::string& what, const fs::path& path, const std::error_code& code) {
  return wrap_error(what + " " + path.string(), error_from_io_error(code));
}

}  // namespace

fs::path XdgStartAtLogin::entry_path(const Registration& registration) const {
  return folder_ / desktop_file_name(registration.name);
}

Result<bool> XdgStartAtLogin::is_on(const Registration& registration) {
  const fs::path path = entry_path(registration);
  std::error_code code;
  const auto status = fs::status(path, code);
  // Tested before the error code, which can be set for a missing file too: absence means off, not
  // a failure.
  if (status.type() == fs::file_type::not_found) return false;
  if (code) return io_error("could not look at", path, code);
  std::ifstream in(path, std::ios::binary);
  if (!in) return io_error("could not read", path, std::error_code(errno, std::generic_category()));
  std::ostringstream text;
  text << in.rdbuf();
  const EntryKeys keys = read_entry_keys(text.str());
  if (keys.hidden || keys.desktop_disabled || !keys.exec) return false;
  const auto command = parse_exec_value(*keys.exec);
  std::vector<std::string> expected{registration.program};
  expected.insert(expected.end(), registration.arguments.begin(), registration.arguments.end());
  // Decoded arguments are compared, so an entry that quotes the same command differently still
  // counts as on. An Exec value that cannot be parsed counts as off.
  return command && *command == expected;
}

Result<void> XdgStartAtLogin::switch_on(const Registration& registration) {
  std::error_code code;
  fs::create_directories(folder_, code);
  if (code) return io_error("could not create", folder_, code);
  const fs::path path = entry_path(registration);
  // Lies beside the entry so that the rename stays within one file system; the process id keeps
  // two running programs from sharing a temporary file.
  const fs::path temporary = path.string() + ".tmp-" + std::to_string(::getpid());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return io_error("could not write", temporary, std::error_code(errno, std::generic_category()));
    out << desktop_entry_text(registration);
    // Buffered text may fail only when it is written out, so the flush has to come before the
    // check.
    out.flush();
    if (!out) {
      // Taken before the removal, which may change errno.
      const std::error_code write_error(errno, std::generic_category());
      fs::remove(temporary, code);
      return io_error("could not write", temporary, write_error);
    }
  }
  fs::rename(temporary, path, code);
  if (code) {
    // The removal below reuses code and would overwrite the reason the rename failed.
    const std::error_code rename_error = code;
    fs::remove(temporary, code);
    return io_error("could not write", path, rename_error);
  }
  return {};
}

Result<fs::path> xdg_autostart_folder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // An empty or relative value is passed over and HOME is tried instead.
  if (config && *config && fs::path(config).is_absolute()) return fs::path(config) / "autostart";
  const char* home = std::getenv("HOME");
  if (home && *home) return fs::path(home) / ".config" / "autostart";
  return error_from_static_text("no home folder for the autostart entry");
}

#ifndef _WIN32
namespace {

// Stands in when no folder can be found, so the failure reaches the log as a switch-on error.
class NoFolder final : public StartAtLogin {
 public:
  explicit NoFolder(AppError why) : why_(std::move(why)) {}
  // ensure_start_at_login takes this error as off and goes on to switch_on, whose error it logs.
  Result<bool> is_on(const Registration&) override { return why_; }
  Result<void> switch_on(const Registration&) override { return why_; }

 private:
  AppError why_;
};

}  // namespace

std::unique_ptr<StartAtLogin> platform_start_at_login() {
  auto folder = xdg_autostart_folder();
  if (!folder) return std::make_unique<NoFolder>(folder.error());
  return std::make_unique<XdgStartAtLogin>(*folder);
}

std::optional<std::string> running_program_path() {
  std::error_code code;
  const fs::path path = fs::read_symlink("/proc/self/exe", code);
  if (code || path.empty()) return std::nullopt;
  return utf8::replace_invalid(path.string());
}
#endif

}  // namespace talvenne::autostart
