// The credential store over the Windows Credential Manager: one generic credential per
// (service, user) pair, the secret kept as UTF-16 text. The credential stays on this computer
// (it never roams with the user's profile): a device key belongs to one machine.
// windows.h first: wincred.h uses its types without including it.
#include <windows.h>

#include <wincred.h>

#include <cstring>
#include <vector>

#include "platform/credential_store.h"
#include "platform/credential_store_windows.h"
#include "platform/windows_text.h"

namespace talvenne::platform {

std::wstring credential_target(std::string_view service, std::string_view user) {
  return to_wide(std::string(service) + ":" + std::string(user)).value_or(L"");
}

namespace {

AppError store_error(const char* what, DWORD code) { return wrap_error(what, {system_message(code)}); }

// Overwrites a buffer that held a secret before it is let go.
template <class Buffer>
void wipe(Buffer& buffer) {
  if (!buffer.empty()) SecureZeroMemory(buffer.data(), buffer.size() * sizeof(buffer[0]));
}

class WindowsEntry final : public CredentialEntry {
 public:
  WindowsEntry(std::wstring target, std::wstring user) : target_(std::move(target)), user_(std::move(user)) {}

  Result<std::string> read() override {
    PCREDENTIALW credential = nullptr;
    if (!CredReadW(target_.c_str(), CRED_TYPE_GENERIC, 0, &credential)) {
      const DWORD code = GetLastError();
      if (code == ERROR_NOT_FOUND) return error_from_static_text("no entry in the credential store");
      return store_error("could not read the entry", code);
    }
    const DWORD size = credential->CredentialBlobSize;
    std::wstring wide;
    const bool even = size % 2 == 0;
    if (even && size) {
      wide.resize(size / 2);
      std::memcpy(wide.data(), credential->CredentialBlob, size);
    }
    CredFree(credential);
    auto text = even ? from_wide(wide) : std::nullopt;
    wipe(wide);
    // Bytes that are not UTF-16 text are no secret of ours; the entry stays as it is.
    if (!text) return error_from_static_text("the entry in the credential store is damaged");
    return std::move(*text);
  }

  Result<void> write(std::string_view secret) override {
    auto wide = to_wide(secret);
    if (!wide) return error_from_static_text("the secret is not valid text");
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = target_.data();
    credential.UserName = user_.data();
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    credential.CredentialBlobSize = static_cast<DWORD>(wide->size() * sizeof(wchar_t));
    credential.CredentialBlob = reinterpret_cast<LPBYTE>(wide->data());
    const BOOL written = CredWriteW(&credential, 0);
    const DWORD code = written ? 0 : GetLastError();
    wipe(*wide);
    if (!written) return store_error("the credential store refused the entry", code);
    return {};
  }

  Result<void> remove() override {
    if (CredDeleteW(target_.c_str(), CRED_TYPE_GENERIC, 0)) return {};
    const DWORD code = GetLastError();
    if (code == ERROR_NOT_FOUND) return error_from_static_text("no entry in the credential store");
    return store_error("could not delete the entry", code);
  }

 private:
  std::wstring target_;
  std::wstring user_;
};

class WindowsStore final : public CredentialStore {
 public:
  Result<std::unique_ptr<CredentialEntry>> open(std::string_view service, std::string_view user) override {
    auto wide_user = to_wide(user);
    const std::wstring target = credential_target(service, user);
    if (!wide_user || target.empty()) return error_from_static_text("the entry's name is not valid text");
    return std::unique_ptr<CredentialEntry>(new WindowsEntry(target, *wide_user));
  }
};

}  // namespace

std::shared_ptr<CredentialStore> system_credential_store() { return std::make_shared<WindowsStore>(); }

}  // namespace talvenne::platform
