/*
 * Picks a pairing link out of the start arguments, splits its query into a code and a host, and
 * compares that host with an engine URL. Parsing cuts the raw text at "&" and "=" before it
 * decodes, so escaped separators stay inside their value. The functions share no state.
 */
#include "instance/deep_link.h"

#include "base/url_text.h"
#include "base/utf8.h"

namespace talvenne::instance {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> find_deep_link_argument(std::span<const std::string> args) {
  for (std::size_t i = 1; i < args.size(); ++i)
    if (args[i].starts_with(link_scheme)) return args[i];
  return std::nullopt;
}

std::string decode_query_value(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Both digits must lie inside the text; a "%" without two hex digits after it is copied as it
    // stands. "%2F" gives 2 * 16 + 15 = 47, which is "/".
    if (c == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        bytes.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    bytes.push_back(c == '+' ? ' ' : c);
  }
  // Checked only once all bytes are joined, because one character may arrive as several escapes.
  return utf8::replace_invalid(bytes);
}

std::optional<PairLink> parse_pair_link(std::string_view link) {
  constexpr std::string_view prefix = "velmora-agent://pair?";
  if (!link.starts_with(prefix)) return std::nullopt;
  std::string_view query = link.substr(prefix.size());
  std::optional<std::string> code;
  std::optional<std::string> host;
  for (;;) {
    const auto amp = query.find('&');
    const std::string_view part = query.substr(0, amp);
    const auto eq = part.find('=');
    // An empty part has no "=" either, so a trailing "&" rejects the whole link.
    if (eq == std::string_view::npos) return std::nullopt;
    const std::string_view key = part.substr(0, eq);
    // The last of repeated keys wins and unknown keys are skipped; "code=" gives an empty text
    // that still counts as present.
    if (key == "code") code = decode_query_value(part.substr(eq + 1));
    if (key == "host") host = decode_query_value(part.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    query = query.substr(amp + 1);
  }
  if (!code || !host) return std::nullopt;
  return PairLink{std::move(*code), trim_trailing_slashes(*host)};
}

std::string normalize_localhost(std::string_view url) {
  constexpr std::string_view from = "://localhost";
  constexpr std::string_view to = "://127.0.0.1";
  std::string out;
  for (std::size_t i = 0; i < url.size();) {
    if (url.substr(i).starts_with(from)) {
      out += to;
      i += from.size();
    } else {
      out += url[i++];
    }
  }
  return out;
}

bool same_backend_host(std::string_view host, std::string_view engine_url) {
  return normalize_localhost(host) == normalize_localhost(engine_url);
}

std::string other_engine_notice(std::string_view host) {
  return "This link is for another Velmora (" + std::string(host) + "); it was not used.";
}

}  // namespace talvenne::instance
