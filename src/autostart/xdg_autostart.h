// Start at login on a freedesktop desktop: an entry in the user's XDG autostart folder.
#pragma once

#include <filesystem>

#include "autostart/autostart.h"

namespace talvenne::autostart {

class XdgStartAtLogin final : public StartAtLogin {
 public:
  explicit XdgStartAtLogin(std::filesystem::path folder) : folder_(std::move(folder)) {}

  // Off when the entry is missing, hidden, disabled for the desktop, or starts another command.
  Result<bool> is_on(const Registration& registration) override;
  // Writes the whole entry through a temporary file in the same folder, so a reader never sees half.
  Result<void> switch_on(const Registration& registration) override;

  std::filesystem::path entry_path(const Registration& registration) const;

 private:
  std::filesystem::path folder_;
};

// $XDG_CONFIG_HOME/autostart when that is an absolute path, else $HOME/.config/autostart.
Result<std::filesystem::path> xdg_autostart_folder();

}  // namespace talvenne::autostart
