// The shared text helpers: strict UTF-8 with one U+FFFD for each malformed byte, the environment
// read as UTF-8, and the URL pieces.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/environment.h"
#include "base/url_text.h"
#include "base/utf8.h"

namespace talvenne {
namespace {

// U+FFFD as its three UTF-8 bytes.
constexpr const char* fffd = "\xEF\xBF\xBD";

std::string repeated(const char* text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

struct Utf8Case {
  const char* name;
  std::string text;
  bool valid;
  std::string replaced;
};

// A broken sequence is not replaced as a unit. In E2 82 x the first byte opens a three-byte
// character that x cuts short, so E2 is replaced alone; reading resumes at 82, a lone
// continuation, which is replaced too, and x is kept. Overlong forms, surrogates such as ED A0 80
// (U+D800) and values past U+10FFFF are malformed although their bits could be decoded.
TEST(Utf8, MalformedBytesEachBecomeOneReplacement) {
  const Utf8Case cases[] = {
      {"empty", "", true, ""},
      {"two-byte letter", "/home/zoë/talvenne", true, "/home/zoë/talvenne"},
      {"four-byte emoji", "\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},
      {"highest code point", "\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},
      {"a real U+FFFD stays valid", fffd, true, fffd},
      {"a byte-order mark is text", "\xEF\xBB\xBFx", true, "\xEF\xBB\xBFx"},
      {"a byte that starts nothing", "/a\xff/b", false, std::string("/a") + fffd + "/b"},
      {"lone continuation", "\x80x", false, std::string(fffd) + "x"},
      {"two-byte cut short at the end", "/a\xC3", false, std::string("/a") + fffd},
      {"three-byte cut short", "\xE2\x82x", false, repeated(fffd, 2) + "x"},
      {"four-byte cut short", "\xF0\x9F\x98", false, repeated(fffd, 3)},
      {"overlong '/'", "/\xC0\xAF", false, "/" + repeated(fffd, 2)},
      {"overlong three-byte", "\xE0\x80\xAF", false, repeated(fffd, 3)},
      {"overlong four-byte", "\xF0\x80\x80\xAF", false, repeated(fffd, 4)},
      {"a surrogate", "/\xED\xA0\x80", false, "/" + repeated(fffd, 3)},
      {"past U+10FFFF", "\xF4\x90\x80\x80", false, repeated(fffd, 4)},
      {"five-byte form", "\xF8\x88\x80\x80\x80", false, repeated(fffd, 5)},
      {"NUL is a character", std::string("a\0b", 3), true, std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(utf8::is_valid(c.text), c.valid);
    EXPECT_EQ(utf8::replace_invalid(c.text), c.replaced);
  }
}

TEST(Utf8, NextGivesCodePointsAndTheirBytes) {
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xFF\xF0\x9F\x98\x80\xC3";
  std::vector<char32_t> codes;
  std::vector<std::string> bytes;
  // The loop has no step of its own: next() moves pos past what it read, one byte for a malformed
  // one, so it must advance or the loop would not end.
  for (std::size_t pos = 0; pos < text.size();) {
    const auto c = utf8::next(text, pos);
    codes.push_back(c.code);
    bytes.emplace_back(c.bytes);
  }
  EXPECT_EQ(codes, (std::vector<char32_t>{U'a', U'\u00E9', U'\u20AC', U'\uFFFD', U'\U0001F600', U'\uFFFD'}));
  // For a malformed byte the code is U+FFFD while bytes keeps the original, so a caller can still
  // tell it from a real U+FFFD.
  EXPECT_EQ(bytes, (std::vector<std::string>{"a", "\xC3\xA9", "\xE2\x82\xAC", "\xFF", "\xF0\x9F\x98\x80", "\xC3"}));
}

// A variable set to nothing is an empty text, which differs from no value. Bytes that are not
// UTF-8 count as unset and are not repaired.
TEST(Environment, UnsetOrNotUtf8IsNothingEmptyIsEmpty) {
  constexpr const char* name = "TALVENNE_TEXT_HELPERS_TEST";
  unsetenv(name);
  EXPECT_EQ(environment(name), std::nullopt);
  setenv(name, "", 1);
  EXPECT_EQ(environment(name), "");
  setenv(name, "https://engine.example/zoë", 1);
  EXPECT_EQ(environment(name), "https://engine.example/zoë");
  setenv(name, "\xff\xfe", 1);
  EXPECT_EQ(environment(name), std::nullopt);
  unsetenv(name);
}

// Encoding works byte by byte with capital hex digits, so ë, which is C3 AB, becomes %C3%AB. A
// blank becomes %20 and not a plus sign.
TEST(UrlText, PercentEncodingAndSlashTrimming) {
  EXPECT_EQ(percent_encode("AZaz09-._~"), "AZaz09-._~");
  EXPECT_EQ(percent_encode("a b/c?d=e&f+g%"), "a%20b%2Fc%3Fd%3De%26f%2Bg%25");
  EXPECT_EQ(percent_encode("zoë\x7F"), "zo%C3%AB%7F");
  // The explicit length keeps the NUL, which would otherwise end the text before it began.
  EXPECT_EQ(percent_encode(std::string("\0", 1)), "%00");
  EXPECT_EQ(trim_trailing_slashes("https://e//"), "https://e");
  EXPECT_EQ(trim_trailing_slashes("https://e/a/"), "https://e/a");
  // All slashes at the end go, so a text of nothing else becomes empty.
  EXPECT_EQ(trim_trailing_slashes("///"), "");
  EXPECT_EQ(trim_trailing_slashes("https://e"), "https://e");
}

}  // namespace
}  // namespace talvenne
