/*
 * Checks base64url in both directions: encoding against known texts, decoding with the encoder's
 * own output and with texts that must be refused.
 */
#include <gtest/gtest.h>

#include "auth/device_key.h"

namespace talvenne::auth {
namespace {

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Base64url, Encode) {
  // RFC 4648 section 10 vectors, without padding, and the URL-safe characters.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},           {"f", "Zg"},          {"fo", "Zm8"},          {"foo", "Zm9v"},
      {"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff\xbf", "-_-_"}};
  for (const auto& [plain, encoded] : cases) EXPECT_EQ(base64url_encode(bytes(plain)), encoded) << encoded;
  // Without padding the length is the bit count divided by 6, rounded up: 32 bytes are 256 bits,
  // so 43 characters.
  EXPECT_EQ(base64url_encode(std::vector<std::uint8_t>(32)).size(), 43u);
  EXPECT_EQ(base64url_encode(std::vector<std::uint8_t>(16)).size(), 22u);
  EXPECT_EQ(base64url_encode(std::vector<std::uint8_t>(64)).size(), 86u);
}

TEST(Base64url, DecodeIsStrict) {
  std::vector<std::uint8_t> all(32);
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i * 7 + 3);
  const std::string text = base64url_encode(all);
  EXPECT_EQ(*base64url_decode(text), all);
  // Bits beyond the 256 that make the bytes are dropped unchecked.
  std::string noisy = text;
  // The 43 characters carry 258 bits, two more than needed. The last byte is 220, ending in bits
  // 1100, so the last character is "w" (110000); "x" (110001) differs in a spare bit only.
  noisy.back() = static_cast<char>(noisy.back() + 1);
  EXPECT_EQ(*base64url_decode(noisy), all);
  // Padding, the two characters of the standard alphabet and a space are each refused.
  for (std::string bad : {text + "=", std::string("ab+c"), std::string("ab/c"), std::string("ab c")}) {
    auto decoded = base64url_decode(bad);
    ASSERT_FALSE(decoded.ok()) << bad;
    EXPECT_EQ(decoded.error().text(), "bad base64");
  }
}

}  // namespace
}  // namespace talvenne::auth
