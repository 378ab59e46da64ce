/*
 * Turns events of the lobby and of calls into finished English lines, each returned as a new
 * string. The functions keep no state and only set their arguments into fixed wording, so they can
 * be called in any order and from any thread. Texts passed in appear exactly as given, with no
 * trimming and no substitute for an empty one.
 */
#include "view/notes.h"

#include <fmt/format.h>

namespace talvenne::view::notes {

// An empty room still leaves its brackets: "connected ()".
std::string connected(std::string_view room) { return fmt::format("connected ({})", room); }
std::string disconnected(std::string_view reason) { return fmt::format("disconnected ({}), retrying", reason); }
std::string cant_reach(std::string_view error) { return fmt::format("can't reach Velmora: {}", error); }
std::string desk_view_failed(std::string_view error) { return fmt::format("desk: {}", error); }
// With "hours" and "name" changed at version 7 this gives "settings changed: hours, name (v7)". An
// empty list leaves nothing but spaces between the colon and the bracket.
std::string settings_changed(const std::vector<std::string>& changed, std::int64_t version) {
  return fmt::format("settings changed: {} (v{})", fmt::join(changed, ", "), version);
}
std::string shift_ended() { return "the shift on this computer ended"; }
std::string device_removed() { return "this computer was removed on the dashboard"; }

std::string ring(std::string_view from) { return fmt::format("ring {}", from); }
std::string ring_stopped(std::string_view reason) { return fmt::format("ring stopped: {}", reason); }
std::string declined(std::string_view reason) { return fmt::format("declined: {}", reason); }
std::string calling(std::string_view callee) { return fmt::format("calling {}", callee); }
std::string cant_join_call(std::string_view error) { return fmt::format("can't join the call: {}", error); }
std::string in_call_room(std::string_view room) { return fmt::format("in call room {}, mic on", room); }
std::string hearing(std::string_view identity) { return fmt::format("hearing {}", identity); }
std::string left(std::string_view identity) { return fmt::format("left: {}", identity); }
std::string caller_hung_up() { return "the caller hung up"; }
std::string ended_by_other_side() { return "call ended by the other side"; }
std::string call_ended() { return "call ended"; }
std::string hang_up_failed(std::string_view error) { return fmt::format("hang up: {}", error); }
std::string muted_by_server(bool muted) { return muted ? "muted by the server" : "unmuted by the server"; }

std::string command_failed(std::string_view error) { return fmt::format("error: {}", error); }
std::string end_the_call_first() { return "End the call first"; }

}  // namespace talvenne::view::notes
