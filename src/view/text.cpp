#include "view/text.h"

#include <unicode/uchar.h>

namespace talvenne::view::text {

Character next_character(std::string_view text, std::size_t& pos) {
  const std::size_t start = pos;
  const auto lead = static_cast<unsigned char>(text[pos++]);
  const auto bad = [&] {
    pos = start + 1;
    return Character{U'\uFFFD', text.substr(start, 1)};
  };
  if (lead < 0x80) return {lead, text.substr(start, 1)};
  std::size_t extra = 0;
  char32_t code = 0;
  char32_t least = 0;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1, code = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, code = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, code = lead & 0x07, least = 0x10000;
  } else {
    return bad();
  }
  for (std::size_t i = 0; i < extra; ++i) {
    if (pos >= text.size()) return bad();
    const auto next = static_cast<unsigned char>(text[pos]);
    if ((next & 0xC0) != 0x80) return bad();
    code = (code << 6) | (next & 0x3F);
    ++pos;
  }
  // Overlong forms, surrogates and values past U+10FFFF are not characters.
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return bad();
  return {code, text.substr(start, pos - start)};
}

bool is_white_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

bool is_letter_or_number(char32_t c) {
  const auto code = static_cast<UChar32>(c);
  return u_hasBinaryProperty(code, UCHAR_ALPHABETIC) || (U_GET_GC_MASK(code) & U_GC_N_MASK) != 0;
}

std::string_view first_word(std::string_view text) {
  std::size_t pos = 0;
  std::size_t start = std::string_view::npos;
  while (pos < text.size()) {
    const std::size_t at = pos;
    const bool blank = is_white_space(next_character(text, pos).code);
    if (start == std::string_view::npos) {
      if (!blank) start = at;
    } else if (blank) {
      return text.substr(start, at - start);
    }
  }
  return start == std::string_view::npos ? std::string_view{} : text.substr(start);
}

}  // namespace talvenne::view::text
