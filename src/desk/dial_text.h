// What may be typed on the dial pad, as plain text functions.
#pragma once

#include <string>
#include <string_view>

namespace talvenne::desk {

// Unicode's Alphabetic property.
bool is_alphabetic(char32_t code);
// Every character an ASCII digit; true for the empty text.
bool is_digit_text(std::string_view text);
// Every character alphabetic, a space, "'" or "-"; true for the empty text.
bool is_name_text(std::string_view text);
bool has_alphabetic(std::string_view text);
// The append rules: "+" only first, digits up to 16 bytes, name characters up to 30.
void append_key(std::string& dial_text, std::string_view key);
// Removes the last whole character, however many bytes it has.
void remove_last_character(std::string& dial_text);

}  // namespace talvenne::desk
