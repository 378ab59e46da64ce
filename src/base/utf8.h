// UTF-8 read strictly: no overlong forms, no surrogates, nothing past U+10FFFF. Each byte that
// starts no valid sequence counts as one character of its own, U+FFFD.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace talvenne::utf8 {

// One decoded character: its code point (U+FFFD for a malformed byte) and its bytes.
struct Character {
  char32_t code;
  std::string_view bytes;
};

// Decodes the character at `pos` (< text.size()) and moves `pos` past it.
Character next(std::string_view text, std::size_t& pos);

bool is_valid(std::string_view text);

// `text` with each malformed byte written as U+FFFD.
std::string replace_invalid(std::string_view text);

}  // namespace talvenne::utf8
