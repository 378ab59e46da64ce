// Start at login on Windows: the Run value, and the StartupApproved value that the system's
// startup-apps settings switch, under the machine's keys or the user's. Windows only.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "autostart/autostart.h"

namespace talvenne::autostart {

inline constexpr const wchar_t* run_key = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const wchar_t* approved_key =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

// The Run value's text: the quoted program path, then the arguments, each after a blank.
std::wstring run_command(const Registration& registration);

// Asked before writing under a root: ERROR_SUCCESS lets the write go on, any other code is the
// write's failure. The system's own refusals come from the registry calls themselves; this lets a
// test stand in a root that refuses where the registry at hand (Wine's) never does.
using WriteGate = std::function<LONG(HKEY root)>;

class RegistryStartAtLogin final : public StartAtLogin {
 public:
  // The machine's root is tried first; the user's when the machine's refuses access.
  RegistryStartAtLogin(HKEY machine = HKEY_LOCAL_MACHINE, HKEY user = HKEY_CURRENT_USER, WriteGate gate = {})
      : machine_(machine), user_(user), gate_(std::move(gate)) {}

  // On when a Run value starting this very command is found (machine, then user) and neither
  // root's StartupApproved value switches it off.
  Result<bool> is_on(const Registration& registration) override;
  Result<void> switch_on(const Registration& registration) override;

 private:
  LONG switch_on_under(HKEY root, const std::wstring& name, const std::wstring& command) const;

  HKEY machine_;
  HKEY user_;
  WriteGate gate_;
};

}  // namespace talvenne::autostart
