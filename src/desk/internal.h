// The desk's operations on its state, shared between the loop's parts. Each runs on the desk
// loop with the state to itself and finishes before the next wait.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <concepts>
#include <string>

#include "desk/desk.h"
#include "records/signal.h"

namespace talvenne::desk {

using boost::asio::awaitable;

// Whether T is one of Ts: the events a handler names as ignored, so that a new event type still
// does not compile without a handler of its own.
template <class T, class... Ts>
concept one_of = (std::same_as<T, Ts> || ...);

// Desk state operations.
void add_note(DeskState& state, std::string note);
void lobby_lost(DeskState& state, const std::string& reason);
void flip_mute(DeskState& state);
void mark_call_connected(DeskState& state);
void clear_ringing_call(DeskState& state);
// A call this desk asked the engine to place, until its Outgoing signal comes or the wait runs out:
// meanwhile no other call is placed, so one press rings the callee once.
void note_call_placed(DeskState& state);
bool call_being_placed(const DeskState& state);
// After a dial that failed: one that got no answer (timed out, its connection dropped) may well
// have been placed, so it waits as an accepted one does; one the engine refused placed nothing.
void note_failed_dial(DeskState& state, const AppError& error);
void apply_team_signal(std::optional<records::DeskView>& view, const records::Team& team);
void apply_queue_signal(std::optional<records::DeskView>& view, records::Queue queue);
void build_desk_header(DeskState& state);
void start_ringer(DeskState& state, const ringer::RingPattern& pattern);
void stop_ringer(DeskState& state);

// Commands.
awaitable<void> handle_action(DeskState& state, Command command);
// Reloads the view and rebuilds the header; false when the load failed.
awaitable<bool> load_desk_view(DeskState& state);
// Reports a failed command: SignedOut signs out, anything else is noted "error: ".
void command_failed(DeskState& state, const AppError& error);

// Dial pad.
awaitable<void> new_call(DeskState& state);
awaitable<void> next_line(DeskState& state);
awaitable<void> dial_pad_key(DeskState& state, const std::string& key);
awaitable<void> search_directory(DeskState& state, std::string notice);
const records::Line* selected_line(const DeskState& state);

// Call room.
awaitable<Result<void>> join_call_room(DeskState& state, const records::RoomToken& grant, std::string call_id,
                                       std::string title, bool answered);
awaitable<void> end_call(DeskState& state);
awaitable<void> hang_up_call(DeskState& state);
// Asks the engine to hang up a call this desk has no room for; a failure is only noted.
awaitable<void> hang_up_at_engine(DeskState& state, const std::string& call_id);
// The call room's event, or the end of its stream (none).
awaitable<void> on_call_event(DeskState& state, std::optional<room::RoomEvent> event);

// Lobby.
awaitable<void> on_lobby_event(DeskState& state, std::optional<room::RoomEvent> event);
awaitable<void> on_signal(DeskState& state, records::Signal signal);

}  // namespace talvenne::desk
