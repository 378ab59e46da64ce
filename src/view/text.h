// Unicode helpers shared by the view's text functions (the decoding itself is base/utf8.h).
#pragma once

#include <string_view>

namespace talvenne::view::text {

// Unicode White_Space.
bool is_white_space(char32_t code);

// Unicode Alphabetic, or general category Number (Nd, Nl, No), as the machine's Unicode library knows them.
bool is_letter_or_number(char32_t code);

// The first word of a text split at Unicode white space; empty when the text holds no word.
std::string_view first_word(std::string_view text);

}  // namespace talvenne::view::text
