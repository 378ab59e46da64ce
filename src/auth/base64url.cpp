/*
 * Turns bytes into unpadded base64url text and back by passing them through a small bit
 * accumulator that hands out six or eight bits at a time.
 */
#include <array>

#include "auth/device_key.h"

namespace talvenne::auth {
namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// The inverse of alphabet, so the two must change together. -1 marks a character outside it, the
// padding sign = included.
int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

}  // namespace

std::string base64url_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve((bytes.size() * 4 + 2) / 3);
  std::uint32_t bits = 0;
  int count = 0;
  for (std::uint8_t byte : bytes) {
    bits = (bits << 8) | byte;
    count += 8;
    while (count >= 6) {
      count -= 6;
      out += alphabet[(bits >> count) & 0x3F];
    }
  }
  // The 2 or 4 bits left over are filled with zeros on the right: the single byte 255 gives 63,
  // then 3 << 4 = 48, so "_w".
  if (count > 0) out += alphabet[(bits << (6 - count)) & 0x3F];
  return out;
}

Result<std::vector<std::uint8_t>> base64url_decode(std::string_view text) {
  std::vector<std::uint8_t> out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    int value = sextet(c);
    if (value < 0) return error_from_static_text("bad base64");
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<std::uint8_t>((bits >> count) & 0xFF));
    }
  }
  // Fewer than eight bits left over are dropped unchecked.
  bits = 0;
  return out;
}

}  // namespace talvenne::auth
