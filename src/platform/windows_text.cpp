/*
 * Converts between UTF-8 and UTF-16 and words system errors. Towards UTF-16 the system call does
 * the checking; the way back is decoded by hand in decode, which from_wide uses strictly and
 * from_wide_lossy leniently. system_message takes the lenient way, so an odd character never costs
 * the message.
 */
#include "platform/windows_text.h"

#include <windows.h>

namespace talvenne::platform {

std::optional<std::wstring> to_wide(std::string_view text) {
  // MultiByteToWideChar fails on a size of zero, which would make empty text look invalid.
  if (text.empty()) return std::wstring();
  const int size = static_cast<int>(text.size());
  // This first call both checks the text and measures it. With the size given, no terminator is
  // counted and a NUL inside is converted like any other character.
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (length <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), length);
  return wide;
}

namespace {

bool high(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool low(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Expects a code point that is no surrogate and does not check: decode has already joined or
// replaced those.
void append_utf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Decodes UTF-16; unpaired surrogates become U+FFFD, and `clean` tells whether there were any.
std::string decode(std::wstring_view text, bool& clean) {
  std::string out;
  // At most three bytes for each UTF-16 unit: never outgrown, so no copy of a secret's text is
  // let go on the way.
  out.reserve(text.size() * 3);
  clean = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i];
    if (high(c) && i + 1 < text.size() && low(text[i + 1])) {
      // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as F0 9F 98
      // 80.
      append_utf8(
          out, 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (static_cast<char32_t>(text[i + 1]) - 0xDC00));
      ++i;
    } else if (high(c) || low(c)) {
      append_utf8(out, 0xFFFD);
      clean = false;
    } else {
      append_utf8(out, static_cast<char32_t>(c));
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> from_wide(std::wstring_view text) {
  bool clean = true;
  std::string out = decode(text, clean);
  if (!clean) return std::nullopt;
  return out;
}

std::string from_wide_lossy(std::wstring_view text) {
  bool clean = true;
  return decode(text, clean);
}

std::string system_message(unsigned long code) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the system stores a new buffer's address through this argument, hence the
  // cast and the LocalFree below. IGNORE_INSERTS leaves placeholders such as %1 as they are, since
  // no arguments are passed.
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (length && buffer) text = from_wide_lossy(std::wstring_view(buffer, length));
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text.empty() ? "system error " + std::to_string(code) : text;
}

}  // namespace talvenne::platform
