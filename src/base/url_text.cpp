/*
 * Prepares text for use in URLs, by escaping bytes and by cutting slashes off the end.
 */
#include "base/url_text.h"

namespace talvenne {
namespace {

// Not std::isalnum: the locale must not widen what goes unescaped.
bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

}  // namespace

std::string percent_encode(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  // Bytes are read as unsigned, since a negative char would index outside the hex table. "é" in
  // UTF-8 becomes "%C3%A9".
  for (const unsigned char c : text) {
    if (unreserved(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
  }
  return out;
}

std::string trim_trailing_slashes(std::string_view url) {
  while (url.ends_with('/')) url.remove_suffix(1);
  // Text made only of slashes ends up empty.
  return std::string(url);
}

}  // namespace talvenne
