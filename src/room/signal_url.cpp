/*
 * Turns the room URL a user gives into host, port, path and a secure flag, and builds the request
 * targets for the signalling connection from them. Parsing comes first and either fails with an
 * error or yields a path that starts and ends with a slash, which the target builders rely on. A
 * resume target is the join target with more parameters. Nothing here keeps state or opens a
 * connection.
 */
#include "room/signal_url.h"

#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#endif

#include <cctype>
#include <string>

#include "base/url_text.h"
#include "base/version.h"

namespace talvenne::room {

namespace {

constexpr int protocol_version = 15;

#ifdef _WIN32
constexpr std::string_view os_name = "windows";
#else
constexpr std::string_view os_name = "linux";
#endif

// Only text is lowered, so prefix must be given in lower case. A text shorter than the prefix is
// no match.
bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

RoomError not_a_room_url(std::string_view why) { return connection_error("not a room URL: " + std::string(why)); }

}  // namespace

Result<SignalUrl, RoomError> parse_signal_url(std::string_view url) {
  SignalUrl out;
  std::string_view rest;
  if (starts_with_nocase(url, "wss://") || starts_with_nocase(url, "https://")) {
    out.secure = true;
    // The matched prefix guarantees that the separator is found.
    rest = url.substr(url.find("://") + 3);
  } else if (starts_with_nocase(url, "ws://") || starts_with_nocase(url, "http://")) {
    out.secure = false;
    rest = url.substr(url.find("://") + 3);
  } else {
    return not_a_room_url("the scheme is not ws, wss, http or https");
  }
  // Query and fragment of the given URL have no meaning for the join.
  if (auto cut = rest.find_first_of("?#"); cut != std::string_view::npos) rest = rest.substr(0, cut);
  auto slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  out.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  if (out.path.back() != '/') out.path += '/';
  if (authority.empty()) return not_a_room_url("no host");
  if (authority.find('@') != std::string_view::npos) return not_a_room_url("it carries user information");

  std::string_view host = authority, port;
  // An IPv6 literal has colons of its own, so the brackets decide where the host ends: [::1]:7880
  // gives ::1 and 7880.
  if (authority.front() == '[') {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return not_a_room_url("an unclosed [ in the host");
    host = authority.substr(1, close - 1);
    auto after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return not_a_room_url("text after the host");
      port = after.substr(1);
    }
  } else if (auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  // Catches an authority that has text but no host, such as :7880 or [].
  if (host.empty()) return not_a_room_url("no host");
  // An empty port passes, so "host:" gets the scheme's default below.
  for (char c : port)
    if (!std::isdigit(static_cast<unsigned char>(c))) return not_a_room_url("the port is not a number");
  // The join carries the room token: in clear only to this computer.
  if (!out.secure && !is_loopback_host(host))
    return connection_error("the room URL must use wss (plain ws only to this computer): " + std::string(url));
  out.host = std::string(host);
  out.port = port.empty() ? (out.secure ? "443" : "80") : std::string(port);
  return out;
}

// Expects an IPv6 host without its brackets, as parse_signal_url stores it; inet_pton does not
// read them.
bool is_loopback_host(std::string_view host) {
  // The length check makes the prefix test a whole match: localhost.example is refused.
  if (host.size() == 9 && starts_with_nocase(host, "localhost")) return true;
  // Only a literal address, in the strict form the system reads: any other text (127.0.0.08,
  // 127.999.0.1) is a name the system would look up, and could be anywhere.
  const std::string text(host);
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return inet_pton(AF_INET6, text.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

std::string join_target(const SignalUrl& url, std::string_view token) {
  // Appended directly, as the path ends in a slash: /base/ gives /base/rtc.
  std::string target = url.path + "rtc?access_token=" + percent_encode(token);
  target += "&auto_subscribe=0&sdk=cpp&version=" + std::string(program_version);
  target += "&protocol=" + std::to_string(protocol_version);
  target += "&os=" + std::string(os_name) + "&adaptive_stream=0";
  return target;
}

// The join target already has its question mark, so each addition starts with an ampersand.
std::string resume_target(const SignalUrl& url, std::string_view token, std::string_view sid) {
  // Reason 1: the signalling connection dropped.
  return join_target(url, token) + "&reconnect=1&sid=" + percent_encode(sid) + "&reconnect_reason=1";
}

}  // namespace talvenne::room
