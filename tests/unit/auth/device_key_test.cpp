/*
 * Checks the device key's signatures against published vectors, its text form in a round trip, and
 * the errors for damaged texts. A key comes in as raw bytes through from_secret() or as text in
 * credentials through decode_device_key(). Tests compare public coordinates to tell whether two
 * keys hold the same secret.
 */
#include <gtest/gtest.h>

#include <botan/hex.h>

#include "auth/device_key.h"

namespace talvenne::auth {
namespace {

std::vector<std::uint8_t> hex(std::string_view text) { return Botan::hex_decode(std::string(text)); }
template <std::size_t N>
std::string hex(const std::array<std::uint8_t, N>& bytes) {
  // The last argument asks for upper-case digits, as in the expected texts.
  return Botan::hex_encode(bytes.data(), bytes.size(), true);
}

// RFC 6979, appendix A.2.5: P-256 with SHA-256.
const char* const rfc_key = "C9AFA9D845BA75166B5C215767B1D6934E50C3DB36E89B127B8A622B120F6721";

TEST(DeviceKey, Rfc6979Vectors) {
  auto key = DeviceKey::from_secret(hex(rfc_key));
  ASSERT_TRUE(key.ok());
  EXPECT_EQ(hex(key->public_x()), "60FED4BA255A9D31C961EB74C6356D68C049B8923B61FA6CE669622E60F29FB6");
  EXPECT_EQ(hex(key->public_y()), "7903FE1008B8BC99A41AE9E95628BC64F2F1B20C2D7E9F5177A3C294D4462299");
  // The signature is r followed by s, 32 bytes each, with no DER wrapping.
  EXPECT_EQ(hex(key->sign("sample")),
            "EFD48B2AACB6A8FD1140DD9CD45E81D69D2C877B56AAF991C34D0EA84EAF3716"
            "F7CB1C942D657C41D436C7A1B6E29F65F3E900DBB9AFF4064DC4AB2F843ACDA8");
  EXPECT_EQ(hex(key->sign("test")),
            "F1ABB023518351CD71D881567B1EA663ED3EFCF6C5132B354F28D3B0B7D38367"
            "019F4113742A2B14BD25926B49C649155F267E60D3814B4C0CC84250E46F0083");
  // Same key and input, same signature.
  EXPECT_EQ(key->sign("sample"), key->sign("sample"));
}

TEST(DeviceKey, TextRoundTrip) {
  auto made = make_device_key();
  ASSERT_TRUE(made.ok());
  const std::string text = made->key_text();
  EXPECT_EQ(text.size(), 43u);
  records::Credentials credentials;
  credentials.key = text;
  auto decoded = decode_device_key(credentials);
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(decoded->public_x(), made->public_x());
  EXPECT_EQ(decoded->public_y(), made->public_y());
  // A second key must differ, so keys are made afresh and not derived from anything fixed.
  EXPECT_NE(make_device_key()->key_text(), text);
}

TEST(DeviceKey, DamagedTexts) {
  // This is the order n of the P-256 group. A secret must lie between 1 and n - 1, so n is refused
  // while n - 1 on the next line is the largest one accepted.
  const std::string n_bytes = base64url_encode(hex("FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551"));
  const std::string below_n = base64url_encode(hex("FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632550"));
  // Range and length errors share one message. The padded text fails earlier, in the base64 step,
  // and keeps that step's message.
  const std::pair<std::string, std::string> cases[] = {
      {base64url_encode(std::vector<std::uint8_t>(32, 0)), "the device key in the vault is damaged"},
      {n_bytes, "the device key in the vault is damaged"},
      {"", "the device key in the vault is damaged"},
      {base64url_encode(std::vector<std::uint8_t>(23, 1)), "the device key in the vault is damaged"},
      {base64url_encode(std::vector<std::uint8_t>(33, 1)), "the device key in the vault is damaged"},
      {base64url_encode(std::vector<std::uint8_t>(32, 1)) + "=", "bad base64"},
  };
  for (const auto& [text, error] : cases) {
    records::Credentials credentials;
    credentials.key = text;
    auto key = decode_device_key(credentials);
    ASSERT_FALSE(key.ok()) << text;
    EXPECT_EQ(key.error().text(), error) << text;
  }
  records::Credentials good;
  good.key = below_n;
  EXPECT_TRUE(decode_device_key(good).ok());
  // 24 to 31 bytes are a shorter number with zeros in front.
  records::Credentials short_key;
  short_key.key = base64url_encode(hex("0102030405060708090A0B0C0D0E0F101112131415161718"));
  auto shorter = decode_device_key(short_key);
  ASSERT_TRUE(shorter.ok());
  // Eight zero bytes in front of the same 24 make the full 32.
  auto padded = DeviceKey::from_secret(hex("00000000000000000102030405060708090A0B0C0D0E0F101112131415161718"));
  EXPECT_EQ(shorter->public_x(), padded->public_x());
  // The text is written from the full 32 bytes: 43 characters, not the 32 that 24 bytes would
  // give.
  EXPECT_EQ(shorter->key_text().size(), 43u);
}

}  // namespace
}  // namespace talvenne::auth
