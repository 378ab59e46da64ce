// The credential store over the Windows Credential Manager, under Wine: what is written is read
// back exactly and kept as generic credentials of UTF-8 bytes, none over the Credential Manager's
// limit (Wine does not hold to it, so the tests look); entries of earlier versions' UTF-16 form
// still read; damaged and missing entries read as absent.
#include <gtest/gtest.h>
// windows.h first: wincred.h uses its types without including it.
#include <windows.h>

#include <wincred.h>

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/credential_store.h"
#include "platform/credential_store_windows.h"

// While a test watches, every block freed through the C++ allocator is searched for a secret's
// bytes before it goes: a buffer that held a secret must be wiped first. Every block starts zeroed,
// so what a freed one holds is its owner's, never what an earlier owner of the memory left.
namespace freed_watch {
std::vector<std::string>* needles = nullptr;  // set while watching
int unwiped = 0;
std::size_t first_run = 0, first_size = 0;  // which run the first such block held, and its size

void release(void* block) noexcept {
  if (block && needles) {
    const std::string_view bytes(static_cast<const char*>(block), _msize(block));
    for (std::size_t i = 0; i < needles->size(); ++i) {
      if (bytes.find((*needles)[i]) == std::string_view::npos) continue;
      if (unwiped++ == 0) {
        first_run = i;
        first_size = bytes.size();
      }
    }
  }
  std::free(block);
}
}  // namespace freed_watch

void* operator new(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (!block) throw std::bad_alloc();
  std::memset(block, 0, _msize(block));
  return block;
}
void operator delete(void* block) noexcept { freed_watch::release(block); }
void operator delete(void* block, std::size_t) noexcept { freed_watch::release(block); }

namespace {

using namespace talvenne;
using namespace talvenne::platform;

// Watches the frees of one scope for the given byte runs.
class FreedWatch {
 public:
  explicit FreedWatch(std::vector<std::string> needles) : needles_(std::move(needles)) {
    freed_watch::unwiped = 0;
    freed_watch::needles = &needles_;
  }
  ~FreedWatch() { freed_watch::needles = nullptr; }
  int unwiped() const { return freed_watch::unwiped; }
  // The first one found: which of the runs it held, and its size.
  std::string first() const {
    return "run " + std::to_string(freed_watch::first_run) + " in a block of " +
           std::to_string(freed_watch::first_size);
  }

 private:
  std::vector<std::string> needles_;
};

// A run of `c`, as UTF-8 and as UTF-16 bytes.
std::vector<std::string> runs_of(char c) {
  std::string wide;
  for (int i = 0; i < 24; ++i) wide += std::string{c, '\0'};
  return {std::string(48, c), wide};
}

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
std::optional<Stored> stored_at(const std::wstring& target) {
  PCREDENTIALW credential = nullptr;
  if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &credential)) return std::nullopt;
  Stored s{credential->Type, credential->Persist, credential->UserName ? credential->UserName : L"",
           std::vector<BYTE>(credential->CredentialBlob, credential->CredentialBlob + credential->CredentialBlobSize)};
  CredFree(credential);
  return s;
}
std::optional<Stored> stored(const char* user) { return stored_at(credential_target(service, user)); }

// Every credential of the pair: the first and the parts of both slots.
std::vector<Stored> all_stored(const char* user) {
  std::vector<Stored> found;
  if (auto first = stored(user)) found.push_back(*first);
  for (const wchar_t slot : {L'a', L'b'})
    for (int part = 2; part <= credential_most_parts; ++part)
      if (auto more = stored_at(credential_part_target(service, user, slot, part))) found.push_back(*more);
  return found;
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

std::vector<BYTE> bytes_of(const std::string& text) { return std::vector<BYTE>(text.begin(), text.end()); }

// A Credentials record whose refresh token is a long signed token.
std::string long_record(std::size_t token_length, char fill) {
  return R"({"engine_url":"https://e.example","device_id":"d-1","kind":"PERSONAL","key":"k","refresh_token":")" +
         std::string(token_length, fill) + "\"}";
}

TEST(WindowsVault, RoundTrip) {
  struct Case {
    const char* user;
    std::string secret;       // UTF-8
    std::size_t credentials;  // how many it is kept in
  };
  const Case cases[] = {
      {"device",
       R"({"engine_url":"https://e.example","device_id":"d-1","kind":"PERSONAL","key":"k","refresh_token":"r"})", 1},
      {"accents", "Zoë \xF0\x9D\x84\x9E \xE2\x82\xAC", 1},
      {"empty", "", 1},
      {"fills-one", std::string(credential_blob_limit, 'x'), 1},
      // A signed refresh token of 4,000 characters: its record no longer fits one credential.
      {"long-token", long_record(4000, 'j'), 2},
      // The parts are cut by bytes; a character across a cut comes back whole.
      {"long-accents", std::string(credential_blob_limit - 1, 'x') + "\xE2\x82\xAC" + std::string(3000, 'y'), 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user);
    auto entry = open_entry(c.user);
    entry->remove().ok();
    // Replaces a shorter and a longer secret alike.
    ASSERT_TRUE(entry->write("an older secret"));
    ASSERT_TRUE(entry->write(long_record(6000, 'o')));
    ASSERT_TRUE(entry->write(c.secret));
    auto read = entry->read();
    ASSERT_TRUE(read) << read.error().joined();
    EXPECT_EQ(*read, c.secret);

    const auto all = all_stored(c.user);
    ASSERT_EQ(all.size(), c.credentials) << "the older secret's parts are gone";
    std::vector<BYTE> joined;
    for (const auto& s : all) {
      EXPECT_EQ(s.type, static_cast<DWORD>(CRED_TYPE_GENERIC));
      EXPECT_EQ(s.persist, static_cast<DWORD>(CRED_PERSIST_LOCAL_MACHINE));
      EXPECT_EQ(s.user, std::wstring(c.user, c.user + std::strlen(c.user)));
      EXPECT_LE(s.blob.size(), credential_blob_limit) << "over the Credential Manager's limit";
      joined.insert(joined.end(), s.blob.begin(), s.blob.end());
    }
    EXPECT_EQ(joined, bytes_of(c.secret)) << "kept as its UTF-8 bytes";

    ASSERT_TRUE(entry->remove());
    auto gone = entry->read();
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().joined(), "no entry in the credential store");
    EXPECT_TRUE(all_stored(c.user).empty());
    auto again = entry->remove();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().joined(), "no entry in the credential store");
  }
}

TEST(WindowsVault, EntriesOfTheEarlierUtf16FormStillRead) {
  const std::string record =
      R"({"engine_url":"https://e.example","device_id":"d-1","kind":"PERSONAL","key":"k","refresh_token":"r"})";
  const std::wstring wide(record.begin(), record.end());
  for (const auto& [user, secret, utf16] :
       {std::tuple<const char*, std::string, std::wstring>{"old-record", record, wide},
        {"old-accents", "Zoë \xF0\x9D\x84\x9E \xE2\x82\xAC", L"Zo\u00EB \xD834\xDD1E \u20AC"}}) {
    SCOPED_TRACE(user);
    auto entry = open_entry(user);
    entry->remove().ok();
    store_raw(user, utf16_bytes(utf16));
    auto read = entry->read();
    ASSERT_TRUE(read) << read.error().joined();
    EXPECT_EQ(*read, secret);
    // The next save writes the new form.
    ASSERT_TRUE(entry->write(secret));
    EXPECT_EQ(stored(user)->blob, bytes_of(secret));
    ASSERT_TRUE(entry->remove());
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
      {"not-utf8", std::vector<BYTE>{'{', 0xC3, 0x28, '}'}, "the entry in the credential store is damaged"},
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
  for (const auto& secret : {std::string("abc\xff"), std::string("a\0b", 3)}) {
    auto written = entry->write(secret);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().joined(), "the secret is not valid text");
    EXPECT_FALSE(stored("not-text"));
  }
}

// A save reads the previous credential for its parts, and a read joins the parts and checks the
// text: no copy of a secret made on the way is let go without being wiped.
TEST(WindowsVault, NoCopyOfASecretIsLetGoUnwiped) {
  auto entry = open_entry("wiped");
  entry->remove().ok();
  ASSERT_TRUE(entry->write(long_record(6000, 'p')));
  const std::string next = long_record(4000, 'n');
  {
    auto needles = runs_of('p');
    for (auto& run : runs_of('n')) needles.push_back(run);
    FreedWatch watch(needles);
    ASSERT_TRUE(entry->write(next));
    EXPECT_EQ(watch.unwiped(), 0) << "the save let a copy of the previous or the new secret go: " << watch.first();
  }
  // Each read's text is compared once the watch is over: a failed comparison makes copies.
  std::optional<Result<std::string>> read;
  {
    FreedWatch watch(runs_of('n'));
    read = entry->read();
    EXPECT_EQ(watch.unwiped(), 0) << "the read let a copy go: " << watch.first();
  }
  ASSERT_TRUE(*read);
  EXPECT_EQ(**read, next);
  // The earlier versions' UTF-16 form, read and converted.
  const std::string old_record = long_record(1000, 'u');
  ASSERT_TRUE(entry->remove());
  store_raw("wiped", utf16_bytes(std::wstring(old_record.begin(), old_record.end())));
  {
    FreedWatch watch(runs_of('u'));
    read = entry->read();
    EXPECT_EQ(watch.unwiped(), 0) << "the read of the UTF-16 form let a copy go: " << watch.first();
  }
  ASSERT_TRUE(*read);
  EXPECT_EQ(**read, old_record);
  entry->remove().ok();
}

TEST(WindowsVault, AMissingPartIsADamagedEntryLeftInPlace) {
  auto entry = open_entry("lost-part");
  entry->remove().ok();
  ASSERT_TRUE(entry->write(long_record(4000, 'j')));
  const auto first = stored("lost-part");
  for (const wchar_t slot : {L'a', L'b'})
    CredDeleteW(credential_part_target(service, "lost-part", slot, 2).c_str(), CRED_TYPE_GENERIC, 0);
  auto read = entry->read();
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().joined(), "the entry in the credential store is damaged");
  EXPECT_EQ(stored("lost-part")->blob, first->blob);
  entry->remove().ok();
}

}  // namespace
