// The credential store over the Windows Credential Manager, under Wine: what is written is read
// back exactly and kept as one generic UTF-16 credential; damaged and missing entries read as absent.
#include <gtest/gtest.h>
// windows.h first: wincred.h uses its types without including it.
#include <windows.h>

#include <wincred.h>

#include <cstring>
#include <vector>

#include "platform/credential_store.h"
#include "platform/credential_store_windows.h"

namespace {

using namespace talvenne;
using namespace talvenne::platform;

constexpr const char* service = "velmora-talvenne-test";

std::unique_ptr<CredentialEntry> open_entry(const char* user) {
  auto entry = system_credential_store()->open(service, user);
  EXPECT_TRUE(entry);
  return std::move(entry).value();
}

// The credential as the system holds it, read past our store.
struct Stored {
  DWORD type = 0, persist = 0;
  std::wstring user;
  std::vector<BYTE> blob;
};
std::optional<Stored> stored(const char* user) {
  PCREDENTIALW credential = nullptr;
  if (!CredReadW(credential_target(service, user).c_str(), CRED_TYPE_GENERIC, 0, &credential)) return std::nullopt;
  Stored s{credential->Type, credential->Persist, credential->UserName ? credential->UserName : L"",
           std::vector<BYTE>(credential->CredentialBlob, credential->CredentialBlob + credential->CredentialBlobSize)};
  CredFree(credential);
  return s;
}

void store_raw(const char* user, std::vector<BYTE> blob) {
  std::wstring target = credential_target(service, user);
  CREDENTIALW credential{};
  credential.Type = CRED_TYPE_GENERIC;
  credential.TargetName = target.data();
  credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
  credential.CredentialBlobSize = static_cast<DWORD>(blob.size());
  credential.CredentialBlob = blob.data();
  ASSERT_TRUE(CredWriteW(&credential, 0));
}

std::vector<BYTE> utf16_bytes(const std::wstring& text) {
  std::vector<BYTE> bytes(text.size() * 2);
  std::memcpy(bytes.data(), text.data(), bytes.size());
  return bytes;
}

TEST(WindowsVault, RoundTrip) {
  struct Case {
    const char* user;
    std::string secret;  // UTF-8
    std::wstring utf16;  // what the credential must hold
  };
  const Case cases[] = {
      {"device",
       R"({"engine_url":"https://e.example","device_id":"d-1","kind":"PERSONAL","key":"k","refresh_token":"r"})",
       LR"({"engine_url":"https://e.example","device_id":"d-1","kind":"PERSONAL","key":"k","refresh_token":"r"})"},
      {"accents", "Zoë \xF0\x9D\x84\x9E \xE2\x82\xAC", L"Zo\u00EB \xD834\xDD1E \u20AC"},
      {"empty", "", L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user);
    auto entry = open_entry(c.user);
    entry->remove().ok();
    ASSERT_TRUE(entry->write("an older secret"));
    ASSERT_TRUE(entry->write(c.secret));  // replaces
    auto read = entry->read();
    ASSERT_TRUE(read) << read.error().joined();
    EXPECT_EQ(*read, c.secret);

    const auto s = stored(c.user);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->type, static_cast<DWORD>(CRED_TYPE_GENERIC));
    EXPECT_EQ(s->persist, static_cast<DWORD>(CRED_PERSIST_LOCAL_MACHINE));
    EXPECT_EQ(s->user, std::wstring(c.user, c.user + std::strlen(c.user)));
    EXPECT_EQ(s->blob, utf16_bytes(c.utf16));

    ASSERT_TRUE(entry->remove());
    auto gone = entry->read();
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().joined(), "no entry in the credential store");
    EXPECT_FALSE(stored(c.user));
    auto again = entry->remove();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().joined(), "no entry in the credential store");
  }
}

TEST(WindowsVault, EntriesAreKeptApartByUser) {
  auto first = open_entry("first");
  auto second = open_entry("second");
  ASSERT_TRUE(first->write("one"));
  ASSERT_TRUE(second->write("two"));
  EXPECT_EQ(*first->read(), "one");
  EXPECT_EQ(*second->read(), "two");
  ASSERT_TRUE(first->remove());
  EXPECT_EQ(*second->read(), "two");
  ASSERT_TRUE(second->remove());
}

TEST(WindowsVault, MissingAndDamagedEntriesReadAsAbsent) {
  struct Case {
    const char* user;
    std::optional<std::vector<BYTE>> blob;  // nothing: no entry at all
    const char* error;
  };
  const Case cases[] = {
      {"missing", std::nullopt, "no entry in the credential store"},
      {"odd-length", std::vector<BYTE>{'a', 0, 'b'}, "the entry in the credential store is damaged"},
      {"lone-surrogate", std::vector<BYTE>{'a', 0, 0x00, 0xD8, 'b', 0}, "the entry in the credential store is damaged"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user);
    auto entry = open_entry(c.user);
    entry->remove().ok();
    if (c.blob) store_raw(c.user, *c.blob);
    auto read = entry->read();
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().joined(), c.error);
    // A damaged entry is left in place, byte for byte.
    const auto s = stored(c.user);
    EXPECT_EQ(s.has_value(), c.blob.has_value());
    if (s) {
      EXPECT_EQ(s->blob, *c.blob);
    }
    entry->remove().ok();
  }
}

TEST(WindowsVault, TextThatIsNotUtf8IsRefusedAndNothingStored) {
  auto entry = open_entry("not-text");
  entry->remove().ok();
  auto written = entry->write("abc\xff");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().joined(), "the secret is not valid text");
  EXPECT_FALSE(stored("not-text"));
}

}  // namespace
