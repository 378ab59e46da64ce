// The desk's notes: the short lines of what happened that the desk screen keeps (newest first),
// the notice a signed-out computer shows on the pairing screen, and the dial pad's notices.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace talvenne::view::notes {

inline constexpr std::string_view signed_out_notice =
    "This computer was signed out. Ask for a new code on your dashboard to connect again.";

// The lobby.
std::string connected(std::string_view room);
std::string disconnected(std::string_view reason);
std::string cant_reach(std::string_view error);
std::string desk_view_failed(std::string_view error);
std::string settings_changed(const std::vector<std::string>& changed, std::int64_t version);
std::string shift_ended();
std::string device_removed();

// Calls.
std::string ring(std::string_view from);
std::string ring_stopped(std::string_view reason);
std::string declined(std::string_view reason);
std::string calling(std::string_view callee);
std::string cant_join_call(std::string_view error);
std::string in_call_room(std::string_view room);
std::string hearing(std::string_view identity);
std::string left(std::string_view identity);
std::string caller_hung_up();
std::string ended_by_other_side();
std::string call_ended();
std::string hang_up_failed(std::string_view error);
std::string muted_by_server(bool muted);

// The dial pad's notices under its number, for a call key press it does not place.
inline constexpr std::string_view no_line_to_call_from = "This business has no line to call from";
inline constexpr std::string_view pick_a_name = "Pick a name from the list";
inline constexpr std::string_view type_the_whole_number = "Type the whole number";

// Commands.
std::string command_failed(std::string_view error);
std::string end_the_call_first();

}  // namespace talvenne::view::notes
