/*
 * Keeps the start-at-login command in the registry, under a machine root or a user root. Checking
 * and writing build the name and command text with the same helpers, so what switch_on stores is
 * what is_on later compares. The check first looks for the command in the Run keys and then asks
 * the approval values of both roots. Registry status codes pass through the inner helpers
 * unchanged, because the choice between the roots depends on them, and become an AppError only in
 * the results.
 */
#include "autostart/registry_autostart.h"

#include <cstring>
#include <vector>

#include "platform/windows_text.h"

namespace talvenne::autostart {

namespace {

using platform::system_message;

AppError as_error(LONG code) { return error_from_text(system_message(static_cast<unsigned long>(code))); }

bool missing(LONG code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

std::wstring wide_name(const Registration& registration) { return platform::to_wide(registration.name).value_or(L""); }

// The raw bytes and type of a value; ERROR_FILE_NOT_FOUND when the key or the value is missing.
LONG read_value(HKEY root, const wchar_t* key_path, const std::wstring& name, DWORD& type, std::vector<BYTE>& data) {
  HKEY key = nullptr;
  LONG status = RegOpenKeyExW(root, key_path, 0, KEY_QUERY_VALUE, &key);
  if (status != ERROR_SUCCESS) return status;
  // The first query only learns the size and the second fills the buffer. The last resize cuts the
  // buffer to the size the second call reported.
  DWORD size = 0;
  status = RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size);
  if (status == ERROR_SUCCESS) {
    data.resize(size);
    status = RegQueryValueExW(key, name.c_str(), nullptr, &type, data.data(), &size);
    data.resize(size);
  }
  RegCloseKey(key);
  return status;
}

// Whether the root's Run value starts this command; a value naming another one counts as absent.
Result<bool> run_value_matches(HKEY root, const std::wstring& name, const std::wstring& command) {
  DWORD type = 0;
  std::vector<BYTE> data;
  const LONG status = read_value(root, run_key, name, type, data);
  if (missing(status)) return false;
  if (status != ERROR_SUCCESS) return as_error(status);
  // Both string types are compared as stored; variables in an expandable string are not expanded
  // first.
  if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
  // The stored bytes need not end in a zero or fill whole characters. With 2-byte characters, 11
  // bytes give 5 characters and the odd byte is dropped; trailing zeros go before the comparison.
  std::wstring text(data.size() / sizeof(wchar_t), L'\0');
  if (!text.empty()) std::memcpy(text.data(), data.data(), text.size() * sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return text == command;
}

// On when the key or value is missing, shorter than 8 bytes, or its last 8 bytes are all zero.
Result<bool> approved(HKEY root, const std::wstring& name) {
  DWORD type = 0;
  std::vector<BYTE> data;
  const LONG status = read_value(root, approved_key, name, type, data);
  if (missing(status)) return true;
  if (status != ERROR_SUCCESS) return as_error(status);
  if (data.size() < 8) return true;
  // In a 12-byte value this tests bytes 4 to 11, so the first four have no say. The size check
  // above keeps the subtraction from wrapping.
  for (std::size_t i = data.size() - 8; i < data.size(); ++i)
    if (data[i] != 0) return false;
  return true;
}

}  // namespace

LONG RegistryStartAtLogin::switch_on_under(HKEY root, const std::wstring& name, const std::wstring& command) const {
  // Asked before any key is created, so a refused root stays untouched. A gate that answers
  // ERROR_ACCESS_DENIED leads switch_on to the user's root just as a real refusal does.
  if (gate_)
    if (const LONG refused = gate_(root); refused != ERROR_SUCCESS) return refused;
  HKEY run = nullptr;
  LONG status = RegCreateKeyExW(root, run_key, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &run, nullptr);
  if (status != ERROR_SUCCESS) return status;
  // The size counts bytes and includes the closing zero: a command of 10 characters takes (10 + 1)
  // * 2 = 22.
  status = RegSetValueExW(run, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                          static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(run);
  if (status != ERROR_SUCCESS) return status;

  HKEY approval = nullptr;
  // The key is opened, not created: approved() takes a missing key as on, so there is nothing to
  // write.
  status = RegOpenKeyExW(root, approved_key, 0, KEY_SET_VALUE, &approval);
  if (missing(status)) return ERROR_SUCCESS;
  if (status != ERROR_SUCCESS) return status;
  // The other 11 bytes are zero, so approved() reads this value as on, and it replaces one that
  // switched the entry off.
  static constexpr BYTE switched_on[12] = {0x02};
  status = RegSetValueExW(approval, name.c_str(), 0, REG_BINARY, switched_on, sizeof switched_on);
  RegCloseKey(approval);
  return status;
}

std::wstring run_command(const Registration& registration) {
  std::wstring command = L"\"" + platform::to_wide(registration.program).value_or(L"") + L"\"";
  for (const auto& argument : registration.arguments) command += L" " + platform::to_wide(argument).value_or(L"");
  return command;
}

Result<bool> RegistryStartAtLogin::is_on(const Registration& registration) {
  const std::wstring name = wide_name(registration);
  const std::wstring command = run_command(registration);
  auto found = run_value_matches(machine_, name, command);
  if (!found) return found.error();
  if (!*found) {
    found = run_value_matches(user_, name, command);
    if (!found) return found.error();
    if (!*found) return false;
  }
  auto machine_on = approved(machine_, name);
  // Hands back either the error or the false; the user's value matters only once the machine's
  // says on.
  if (!machine_on || !*machine_on) return machine_on;
  return approved(user_, name);
}

Result<void> RegistryStartAtLogin::switch_on(const Registration& registration) {
  const std::wstring name = wide_name(registration);
  const std::wstring command = run_command(registration);
  LONG status = switch_on_under(machine_, name, command);
  // Only refused access leads to the user's root; another failure is reported as it is.
  if (status == ERROR_ACCESS_DENIED) status = switch_on_under(user_, name, command);
  if (status != ERROR_SUCCESS) return as_error(status);
  return {};
}

std::unique_ptr<StartAtLogin> platform_start_at_login() { return std::make_unique<RegistryStartAtLogin>(); }

std::optional<std::string> running_program_path() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::nullopt;
    // A path that does not fit is cut and the buffer's full size returned, so only a smaller
    // length proves it whole. The buffer doubles from 260 characters, and the last try is at
    // 33280.
    if (length < buffer.size()) return platform::from_wide_lossy(std::wstring_view(buffer.data(), length));
    if (buffer.size() >= 32768) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace talvenne::autostart
