// Pairing links ("velmora-agent://pair?code=…&host=…"): finding one among the arguments, reading
// it, and deciding whether its engine is the one this program talks to.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace talvenne::instance {

inline constexpr std::string_view link_scheme = "velmora-agent://";

struct PairLink {
  std::string code;
  std::string host;  // trailing "/" removed
};

// The first argument after the program path that begins with the link scheme.
std::optional<std::string> find_deep_link_argument(std::span<const std::string> args);
// None unless the link is a pairing link whose every query part has "=", with a code and a host.
std::optional<PairLink> parse_pair_link(std::string_view link);
// "%hh" escapes and "+" as a blank; each byte of invalid UTF-8 becomes U+FFFD.
std::string decode_query_value(std::string_view text);
// Every "://localhost" written as "://127.0.0.1".
std::string normalize_localhost(std::string_view url);
// Both normalised, then compared byte for byte.
bool same_backend_host(std::string_view host, std::string_view engine_url);
// The notice shown when a link names another engine.
std::string other_engine_notice(std::string_view host);

}  // namespace talvenne::instance
