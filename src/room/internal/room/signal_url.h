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

// Accepts ws, wss, http and https URLs (http maps to ws), plain ws and http only to this computer;
// a query or fragment is dropped. A connection error saying what is wrong for anything else (no
// host, user information, a port that is no number).
Result<SignalUrl, RoomError> parse_signal_url(std::string_view url);

// The request target of the join: path + "rtc?access_token=…&auto_subscribe=0&sdk=cpp&version=…
// &protocol=15&os=…&adaptive_stream=0". The client subscribes to the audio tracks itself. It carries
// the token, so it is never logged.
std::string join_target(const SignalUrl& url, std::string_view token);
// The same with "&reconnect=1&sid=…&reconnect_reason=1": resuming the session of participant `sid`
// after the signalling connection dropped.
std::string resume_target(const SignalUrl& url, std::string_view token, std::string_view sid);

// The host names this machine's loopback interface: localhost (any case), or a literal address in
// 127.0.0.0/8 or ::1 as the system reads addresses (inet_pton: four dotted numbers of 0 to 255
// without leading zeros; ::1 in any IPv6 spelling). Anything else would be looked up by name.
bool is_loopback_host(std::string_view host);

}  // namespace talvenne::room
