// The test run's Secret Service is real: a value stored through it reads back.
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <memory>

namespace {

// Takes one secret through store, lookup, clear and a second lookup, with the schema and the
// attribute case=roundtrip naming the same item in each call.
const SecretSchema* test_schema() {
  static const SecretSchema schema = {
      "org.talvenne.ServiceCheck", SECRET_SCHEMA_NONE, {{"case", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}}};
  return &schema;
}

TEST(KeyringService, StoresReadsAndClears) {
  GError* error = nullptr;
  // An item left behind by an aborted run has the same attributes, so this replaces it.
  ASSERT_TRUE(secret_password_store_sync(test_schema(), SECRET_COLLECTION_DEFAULT, "talvenne check",
                                         "{\"a\":1} with ünïcode", nullptr, &error, "case", "roundtrip", nullptr))
      << (error ? error->message : "");

  gchar* read = secret_password_lookup_sync(test_schema(), nullptr, &error, "case", "roundtrip", nullptr);
  // Lookup returns null both on failure and when nothing matches; checking the error first tells
  // them apart.
  ASSERT_EQ(error, nullptr) << error->message;
  ASSERT_NE(read, nullptr);
  EXPECT_STREQ(read, "{\"a\":1} with ünïcode");
  secret_password_free(read);

  // True only if an item was removed.
  EXPECT_TRUE(secret_password_clear_sync(test_schema(), nullptr, &error, "case", "roundtrip", nullptr));
  EXPECT_EQ(secret_password_lookup_sync(test_schema(), nullptr, &error, "case", "roundtrip", nullptr), nullptr);
}

}  // namespace
