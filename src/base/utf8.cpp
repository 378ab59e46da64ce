#include "base/utf8.h"

#include <unicode/utf8.h>

#include <cstdint>

namespace talvenne::utf8 {
namespace {

// A U+FFFD written in the text takes three bytes; a malformed byte stands alone.
bool malformed(const Character& c) { return c.code == U'\uFFFD' && c.bytes.size() == 1; }

}  // namespace

Character next(std::string_view text, std::size_t& pos) {
  const std::size_t start = pos;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  UChar32 code = 0;
  U8_NEXT(bytes, pos, text.size(), code);
  if (code < 0) {
    // ICU skips a cut-short sequence as one; here each of its bytes is a U+FFFD of its own.
    pos = start + 1;
    return {U'\uFFFD', text.substr(start, 1)};
  }
  return {static_cast<char32_t>(code), text.substr(start, pos - start)};
}

bool is_valid(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    if (malformed(next(text, pos))) return false;
  }
  return true;
}

std::string replace_invalid(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const auto c = next(text, pos);
    out.append(malformed(c) ? std::string_view("\xEF\xBF\xBD") : c.bytes);
  }
  return out;
}

}  // namespace talvenne::utf8
