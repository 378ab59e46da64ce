// UTF-8 helpers shared by the view's text functions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace talvenne::view::text {

// One decoded character: its code point (U+FFFD for a malformed sequence) and its bytes.
struct Character {
  char32_t code;
  std::string_view bytes;
};

// Decodes the character at `pos` and moves `pos` past it; a malformed byte counts as one character.
Character next_character(std::string_view text, std::size_t& pos);

// Unicode White_Space.
bool is_white_space(char32_t code);

// Unicode Alphabetic, or general category Number (Nd, Nl, No), as the machine's Unicode library knows them.
bool is_letter_or_number(char32_t code);

// The first word of a text split at Unicode white space; empty when the text holds no word.
std::string_view first_word(std::string_view text);

}  // namespace talvenne::view::text
