// Text at the Windows API boundary: UTF-8 inside the program, UTF-16 at the API, and the
// system's own message for an error code. Windows only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace talvenne::platform {

// UTF-8 to UTF-16; nothing when the text is not valid UTF-8.
std::optional<std::wstring> to_wide(std::string_view text);
// UTF-16 to UTF-8; nothing when the text holds an unpaired surrogate.
std::optional<std::string> from_wide(std::wstring_view text);
// UTF-16 to UTF-8 with every unpaired surrogate written as U+FFFD.
std::string from_wide_lossy(std::wstring_view text);
// The system's message for a Win32 error code, without its line end ("Access is denied.").
std::string system_message(unsigned long code);

}  // namespace talvenne::platform
