// Desktop Entry files as start at login uses them: the Exec line's quoting and escaping, and the
// few keys that say whether an autostart entry is switched on.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "autostart/autostart.h"

namespace talvenne::autostart {

// The Exec value as written in the file: the program quoted, each argument quoted when it needs
// it, field-code percents doubled, then the string-value escapes (backslash, newline, tab).
std::string exec_value(const Registration& registration);
// The whole entry for the registration.
std::string desktop_entry_text(const Registration& registration);
// The file name for a registration name: "Velmora Talvenne" gives "velmora-talvenne.desktop".
std::string desktop_file_name(std::string_view name);

// What the autostart check reads from an entry.
struct EntryKeys {
  std::optional<std::string> exec;  // the raw value
  bool hidden = false;              // Hidden=true
  bool desktop_disabled = false;    // X-GNOME-Autostart-enabled=false
};
EntryKeys read_entry_keys(std::string_view text);

// The arguments of an Exec value as written in the file; nothing when it is malformed (an open
// quote, a stray escape, a field code other than "%%").
std::optional<std::vector<std::string>> parse_exec_value(std::string_view raw);

}  // namespace talvenne::autostart
