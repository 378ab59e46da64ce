// The credential store over the Windows Credential Manager: one generic credential per
// (service, user) pair, the secret kept as its UTF-8 bytes. A credential's secret holds at most
// 2,560 bytes; a longer one goes on in further credentials of the same pair ("parts"), written
// before the first one names them, so a write cut short leaves the previous secret whole. Entries
// written as UTF-16 text by earlier versions are still read. The credentials stay on this
// computer (they never roam with the user's profile): a device key belongs to one machine.
// windows.h first: wincred.h uses its types without including it.
#include <windows.h>

#include <wincred.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/credential_store.h"
#include "platform/credential_store_windows.h"
#include "platform/windows_text.h"

namespace talvenne::platform {

std::wstring credential_target(std::string_view service, std::string_view user) {
  return to_wide(std::string(service) + ":" + std::string(user)).value_or(L"");
}

std::wstring credential_part_target(std::string_view service, std::string_view user, wchar_t slot, int part) {
  return credential_target(service, user) + L"#" + slot + std::to_wstring(part);
}

namespace {

AppError store_error(const char* what, DWORD code) { return wrap_error(what, {system_message(code)}); }

// Overwrites a buffer that held a secret before it is let go.
template <class Buffer>
void wipe(Buffer& buffer) {
  if (!buffer.empty()) SecureZeroMemory(buffer.data(), buffer.size() * sizeof(buffer[0]));
}

// Appends `more` and wipes it; a buffer outgrown on the way is wiped before it goes, as the
// vector's own growth would let it go as it is.
void append_wiping(std::vector<BYTE>& bytes, std::vector<BYTE>& more) {
  if (bytes.capacity() - bytes.size() < more.size()) {
    std::vector<BYTE> larger;
    larger.reserve(std::max(2 * bytes.capacity(), bytes.size() + more.size()));
    larger.assign(bytes.begin(), bytes.end());
    wipe(bytes);
    bytes.swap(larger);
  }
  bytes.insert(bytes.end(), more.begin(), more.end());
  wipe(more);
}

// The first credential's comment when parts follow: "parts=N;slot=S". The two slots take turns,
// so the parts of the secret being replaced stay until the first credential names the new ones.
constexpr std::wstring_view parts_mark = L"parts=";
constexpr wchar_t slots[] = {L'a', L'b'};

struct Parts {
  int count = 1;
  wchar_t slot = 0;  // 0: no parts
};

Parts parts_of(const wchar_t* comment) {
  if (comment == nullptr) return {};
  const std::wstring_view text(comment);
  if (!text.starts_with(parts_mark)) return {};
  const auto semicolon = text.find(L";slot=");
  if (semicolon == std::wstring_view::npos || semicolon + 7 != text.size()) return {-1, 0};
  int count = 0;
  for (wchar_t c : text.substr(parts_mark.size(), semicolon - parts_mark.size())) {
    if (c < L'0' || c > L'9' || count > credential_most_parts) return {-1, 0};
    count = count * 10 + (c - L'0');
  }
  const wchar_t slot = text.back();
  if (count < 2 || count > credential_most_parts || (slot != slots[0] && slot != slots[1])) return {-1, 0};
  return {count, slot};
}

struct Read {
  std::vector<BYTE> blob;
  Parts parts;
};

// One credential as it is stored; the error code when it cannot be read.
std::optional<Read> read_credential(const std::wstring& target, DWORD& code) {
  PCREDENTIALW credential = nullptr;
  if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &credential)) {
    code = GetLastError();
    return std::nullopt;
  }
  Read read{std::vector<BYTE>(credential->CredentialBlob, credential->CredentialBlob + credential->CredentialBlobSize),
            parts_of(credential->Comment)};
  if (credential->CredentialBlobSize) SecureZeroMemory(credential->CredentialBlob, credential->CredentialBlobSize);
  CredFree(credential);
  return read;
}

BOOL write_credential(const std::wstring& target, const std::wstring& user, const BYTE* bytes, std::size_t size,
                      const std::wstring* comment) {
  std::wstring name = target;
  std::wstring user_name = user;
  std::wstring note = comment ? *comment : std::wstring();
  CREDENTIALW credential{};
  credential.Type = CRED_TYPE_GENERIC;
  credential.TargetName = name.data();
  credential.UserName = user_name.data();
  // An empty comment rather than none: Wine keeps an earlier comment when given none.
  credential.Comment = note.data();
  credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
  credential.CredentialBlobSize = static_cast<DWORD>(size);
  credential.CredentialBlob = const_cast<BYTE*>(bytes);
  return CredWriteW(&credential, 0);
}

// The text of a secret's bytes: UTF-8, or the UTF-16 text of earlier versions (whose every ASCII
// character holds a zero byte, which UTF-8 text never does).
std::optional<std::string> secret_text(const std::vector<BYTE>& bytes) {
  if (std::find(bytes.begin(), bytes.end(), BYTE{0}) == bytes.end()) {
    std::string text(bytes.begin(), bytes.end());
    if (auto wide = to_wide(text)) {
      wipe(*wide);
      return text;
    }
    wipe(text);
    return std::nullopt;
  }
  if (bytes.size() % 2 != 0) return std::nullopt;
  std::wstring wide(bytes.size() / 2, L'\0');
  std::memcpy(wide.data(), bytes.data(), bytes.size());
  auto text = from_wide(wide);
  wipe(wide);
  return text;
}

class WindowsEntry final : public CredentialEntry {
 public:
  WindowsEntry(std::string service, std::string user, std::wstring wide_user)
      : service_(std::move(service)), user_(std::move(user)), wide_user_(std::move(wide_user)) {}

  Result<std::string> read() override {
    DWORD code = 0;
    auto first = read_credential(target(), code);
    if (!first) {
      if (code == ERROR_NOT_FOUND) return error_from_static_text("no entry in the credential store");
      return store_error("could not read the entry", code);
    }
    std::vector<BYTE> bytes = std::move(first->blob);
    const Parts parts = first->parts;
    bool whole = parts.count >= 1;
    for (int part = 2; whole && part <= parts.count; ++part) {
      auto more = read_credential(part_target(parts.slot, part), code);
      if (!more) {
        whole = false;
        break;
      }
      append_wiping(bytes, more->blob);
    }
    auto text = whole ? secret_text(bytes) : std::nullopt;
    wipe(bytes);
    // Bytes that are not text, or parts that are missing, are no secret of ours; the entry stays.
    if (!text) return error_from_static_text("the entry in the credential store is damaged");
    return std::move(*text);
  }

  Result<void> write(std::string_view secret) override {
    // A zero byte would read back as the old UTF-16 form.
    auto wide = to_wide(secret);
    if (wide) wipe(*wide);
    if (!wide || secret.find('\0') != std::string_view::npos)
      return error_from_static_text("the secret is not valid text");
    const auto* bytes = reinterpret_cast<const BYTE*>(secret.data());
    const std::size_t size = secret.size();
    const int count =
        static_cast<int>(std::max<std::size_t>(1, (size + credential_blob_limit - 1) / credential_blob_limit));
    if (count > credential_most_parts) return error_from_static_text("the secret is too long for the credential store");

    DWORD code = 0;
    auto old = read_credential(target(), code);
    const Parts before = old ? old->parts : Parts{};
    // Only its parts were wanted: the previous secret is not let go as it was.
    if (old) wipe(old->blob);
    const wchar_t slot = before.slot == slots[0] ? slots[1] : slots[0];
    for (int part = 2; part <= count; ++part) {
      const std::size_t from = static_cast<std::size_t>(part - 1) * credential_blob_limit;
      if (!write_credential(part_target(slot, part), wide_user_, bytes + from,
                            std::min(credential_blob_limit, size - from), nullptr))
        return store_error("the credential store refused the entry", GetLastError());
    }
    const std::wstring comment = std::wstring(parts_mark) + std::to_wstring(count) + L";slot=" + slot;
    if (!write_credential(target(), wide_user_, bytes, std::min(credential_blob_limit, size),
                          count > 1 ? &comment : nullptr))
      return store_error("the credential store refused the entry", GetLastError());
    // Only now are the parts of the secret replaced let go (those of the unused slot too).
    for (const wchar_t s : slots)
      if (count == 1 || s != slot) remove_parts(s);
    return {};
  }

  Result<void> remove() override {
    const bool removed = CredDeleteW(target().c_str(), CRED_TYPE_GENERIC, 0);
    const DWORD code = removed ? 0 : GetLastError();
    for (const wchar_t s : slots) remove_parts(s);
    if (removed) return {};
    if (code == ERROR_NOT_FOUND) return error_from_static_text("no entry in the credential store");
    return store_error("could not delete the entry", code);
  }

 private:
  std::wstring target() const { return credential_target(service_, user_); }
  std::wstring part_target(wchar_t slot, int part) const { return credential_part_target(service_, user_, slot, part); }
  void remove_parts(wchar_t slot) {
    for (int part = 2; part <= credential_most_parts; ++part)
      CredDeleteW(part_target(slot, part).c_str(), CRED_TYPE_GENERIC, 0);
  }

  std::string service_;
  std::string user_;
  std::wstring wide_user_;
};

class WindowsStore final : public CredentialStore {
 public:
  Result<std::unique_ptr<CredentialEntry>> open(std::string_view service, std::string_view user) override {
    auto wide_user = to_wide(user);
    const std::wstring target = credential_target(service, user);
    if (!wide_user || target.empty()) return error_from_static_text("the entry's name is not valid text");
    return std::unique_ptr<CredentialEntry>(new WindowsEntry(std::string(service), std::string(user), *wide_user));
  }
};

}  // namespace

std::shared_ptr<CredentialStore> system_credential_store() { return std::make_shared<WindowsStore>(); }

}  // namespace talvenne::platform
