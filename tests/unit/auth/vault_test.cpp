// The vault entry against the Secret Service of the test run.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>

#include "auth/vault.h"

namespace talvenne::auth {
namespace {

// What another program sees in the keyring under the entry's pair.
std::string stored_text() {
  std::string text;
  // Goes around the store under test, so the tests see the stored bytes and the attribute pair as
  // another program finds them. A missing entry and a pipe that could not be opened both come back
  // as an empty text.
  FILE* pipe = popen("secret-tool lookup service velmora-talvenne username device", "r");
  if (!pipe) return text;
  std::array<char, 512> buffer{};
  while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) text.append(buffer.data(), n);
  pclose(pipe);
  return text;
}

TEST(Vault, RoundTrip) {
  auto store = platform::system_credential_store();
  // The keyring outlives a test, so an entry left by an earlier run would make the next
  // expectation fail.
  delete_credentials(*store);
  EXPECT_FALSE(load_credentials(*store));

  records::Credentials credentials{"https://engine.example", "dev-1", "STATION", "a2V5LXRleHQ", "rt-1"};
  ASSERT_TRUE(save_credentials(*store, credentials).ok());
  // The whole text is compared, so renaming, reordering or adding a field fails here even if save
  // and load still agree with each other.
  EXPECT_EQ(
      stored_text(),
      R"({"engine_url":"https://engine.example","device_id":"dev-1","kind":"STATION","key":"a2V5LXRleHQ","refresh_token":"rt-1"})");
  auto loaded = load_credentials(*store);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->refresh_token, "rt-1");
  EXPECT_EQ(loaded->kind, "STATION");

  // A save replaces the one entry.
  credentials.refresh_token = "rt-2";
  ASSERT_TRUE(save_credentials(*store, credentials).ok());
  EXPECT_EQ(load_credentials(*store)->refresh_token, "rt-2");

  delete_credentials(*store);
  EXPECT_FALSE(load_credentials(*store));
  EXPECT_EQ(stored_text(), "");
  delete_credentials(*store);  // nothing there: still no failure
}

// Damage comes in two kinds here: text that is not JSON, and JSON that lacks key and
// refresh_token. Loading reports both as no credentials, and must not delete or rewrite what it
// could not read.
TEST(Vault, DamagedEntryIsAbsentAndLeftInPlace) {
  auto store = platform::system_credential_store();
  // Writes through the entry itself, because save_credentials takes a full record and could not
  // produce these texts.
  auto entry = store->open(vault_service, vault_user);
  ASSERT_TRUE(entry.ok());
  ASSERT_TRUE((*entry)->write("not json {").ok());
  EXPECT_FALSE(load_credentials(*store));
  EXPECT_EQ(stored_text(), "not json {");
  ASSERT_TRUE((*entry)->write(R"({"engine_url":"u","device_id":"d"})").ok());
  EXPECT_FALSE(load_credentials(*store));
  EXPECT_EQ(*(*entry)->read(), R"({"engine_url":"u","device_id":"d"})");
  delete_credentials(*store);
}

// A store that cannot be opened is an error for saving, with the store's own reason joined after
// the outer message. Loading treats the same failure as no credentials, and deleting passes over
// it.
TEST(Vault, NoStoreFailsTheSave) {
  class Unreachable final : public platform::CredentialStore {
   public:
    Result<std::unique_ptr<platform::CredentialEntry>> open(std::string_view, std::string_view) override {
      return error_from_static_text("no store here");
    }
  } unreachable;
  auto saved_result = save_credentials(unreachable, records::Credentials{});
  ASSERT_FALSE(saved_result.ok());
  EXPECT_EQ(saved_result.error().joined(), "no password vault on this computer: no store here");
  EXPECT_FALSE(load_credentials(unreachable));
  delete_credentials(unreachable);
}

// Whatever else wrote the entry: a record followed by a NUL and more is damaged, not a record.
TEST(Vault, TextWithANulAfterTheRecordIsDamaged) {
  // Gives back one fixed text on each open, so the loader meets bytes chosen by the test and the
  // real keyring stays out of it.
  class Fixed final : public platform::CredentialStore {
   public:
    explicit Fixed(std::string text) : text_(std::move(text)) {}
    Result<std::unique_ptr<platform::CredentialEntry>> open(std::string_view, std::string_view) override {
      struct Entry final : platform::CredentialEntry {
        std::string text;
        Result<std::string> read() override { return text; }
        Result<void> write(std::string_view) override { return {}; }
        Result<void> remove() override { return {}; }
      };
      auto entry = std::make_unique<Entry>();
      entry->text = text_;
      return std::unique_ptr<platform::CredentialEntry>(std::move(entry));
    }

   private:
    std::string text_;
  };
  const std::string record = R"({"engine_url":"u","device_id":"d","key":"k","refresh_token":"r"})";
  // The bare record has to load first; otherwise the two refusals below could come from the record
  // and not from its tail.
  EXPECT_TRUE(load_credentials(*std::make_unique<Fixed>(record)));
  // The length 5 counts the NUL and the four letters. Without it the literal would end at the NUL
  // and nothing would be appended.
  EXPECT_FALSE(load_credentials(*std::make_unique<Fixed>(record + std::string("\0junk", 5))));
  EXPECT_FALSE(load_credentials(*std::make_unique<Fixed>(record + std::string(1, '\0'))));
}

}  // namespace
}  // namespace talvenne::auth
