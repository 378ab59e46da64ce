/*
 * Classifies characters through ICU, and finds a text's first word by decoding its UTF-8 one
 * character at a time.
 */
#include "view/text.h"

#include <unicode/uchar.h>

#include "base/utf8.h"

namespace talvenne::view::text {

bool is_white_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

bool is_letter_or_number(char32_t c) {
  const auto code = static_cast<UChar32>(c);
  return u_hasBinaryProperty(code, UCHAR_ALPHABETIC) || (U_GET_GC_MASK(code) & U_GC_N_MASK) != 0;
}

// The result points into the given text, so it must not outlive those bytes.
std::string_view first_word(std::string_view text) {
  std::size_t pos = 0;
  std::size_t start = std::string_view::npos;
  while (pos < text.size()) {
    // next moves pos past the character, so its start is kept: in " ana b" the word starts at 1
    // and ends at 4.
    const std::size_t at = pos;
    const bool blank = is_white_space(utf8::next(text, pos).code);
    if (start == std::string_view::npos) {
      if (!blank) start = at;
    } else if (blank) {
      return text.substr(start, at - start);
    }
  }
  return start == std::string_view::npos ? std::string_view{} : text.substr(start);
}

}  // namespace talvenne::view::text
