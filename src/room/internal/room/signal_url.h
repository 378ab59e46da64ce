// Where the signalling WebSocket goes: the room URL taken apart and the /rtc request target.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "room/room_error.h"

namespace talvenne::room {

struct SignalUrl {
  bool secure = true;  // wss (TLS) or ws
  std::string host;
  std::string port;  // "443", "80" or as given
  std::string path;  // the prefix before "rtc", always ending in "/"
};

// Accepts ws, wss, http and https URLs (http maps to ws); a connection error saying what is wrong
// for anything else.
Result<SignalUrl, RoomError> parse_signal_url(std::string_view url);

// The request target of the join: path + "rtc?access_token=…&auto_subscribe=1&sdk=cpp&…".
// It carries the token, so it is never logged.
std::string join_target(const SignalUrl& url, std::string_view token);
// The same for resuming the session of participant `sid` after the signalling connection dropped.
std::string resume_target(const SignalUrl& url, std::string_view token, std::string_view sid);

// The host names this machine's loopback interface: localhost, 127.0.0.0/8 or ::1.
bool is_loopback_host(std::string_view host);

// %-encodes everything but unreserved characters.
std::string percent_encode(std::string_view text);

}  // namespace talvenne::room
