// The small operations on the desk state that signals, commands and the loop share.
#include "base/log.h"
#include "desk/internal.h"
#include "view/notes.h"

namespace talvenne::desk {

// Changes the desk state in short steps that never wait, and posts to the window what the agent
// should see of it. Ringing state and ringer are cleared together, and losing the lobby combines
// the note, ringing and header steps. Team and queue signals only patch the loaded view, so their
// caller rebuilds the header afterwards.
void add_note(DeskState& state, std::string note) {
  log::logger(log::desk_target)->info("{}", note);
  state.notes.insert(state.notes.begin(), std::move(note));
  // Newest first, so the oldest drops off: with "c", "b", "a" held, adding "d" leaves "d", "c",
  // "b".
  if (state.notes.size() > 3) state.notes.resize(3);
  std::string joined;
  for (const auto& n : state.notes) {
    if (!joined.empty()) joined += '\n';
    joined += n;
  }
  state.services.window->notes(std::move(joined));
}

void build_desk_header(DeskState& state) {
  state.header_day = state.services.window->desk_header(state.view, state.connected, state.services.local_clock);
}

void start_ringer(DeskState& state, const ringer::RingPattern& pattern) { ringer::start_ringer(state.ringer, pattern); }

void stop_ringer(DeskState& state) { ringer::stop_ringer(state.ringer); }

void lobby_lost(DeskState& state, const std::string& reason) {
  add_note(state, view::notes::disconnected(reason));
  // Dropped, not closed: the room is gone or going.
  state.lobby.reset();
  state.retry_at = state.services.clock->now() + lobby_retry_delay;
  state.connected = false;
  clear_ringing_call(state);
  // A call has a room of its own and outlives the lobby, so its screen stays up.
  if (!state.call) state.services.window->screen(view::Screen::idle);
  // Comes after connected is cleared, because the header is made from that flag.
  build_desk_header(state);
}

void flip_mute(DeskState& state) {
  if (!state.call) return;
  state.call->muted = !state.call->muted;
  state.call->room.room->set_muted(state.call->muted);
  state.services.window->muted(state.call->muted);
}

void mark_call_connected(DeskState& state) {
  // A repeated answer changes nothing; otherwise the call's start time would jump forward.
  if (!state.call || state.call->answered) return;
  state.call->answered = true;
  state.call->started = state.services.clock->now();
  stop_ringer(state);
  state.services.window->screen(view::Screen::in_call);
}

void clear_ringing_call(DeskState& state) {
  state.ringing.reset();
  stop_ringer(state);
}

void note_call_placed(DeskState& state) { state.placed_until = state.services.clock->now() + placed_call_wait; }

void note_failed_dial(DeskState& state, const AppError& error) {
  // Other kinds of error leave placed_until as it was.
  if (error.kind() == ErrorKind::Http) note_call_placed(state);
}

bool call_being_placed(const DeskState& state) {
  // A passed deadline may stay stored: it counts as no call from the very moment it is reached.
  return state.placed_until && state.services.clock->now() < *state.placed_until;
}

void apply_team_signal(std::optional<records::DeskView>& view, const records::Team& team) {
  if (!view) return;
  for (auto& department : view->departments) {
    if (!department.team) continue;
    for (auto& mate : *department.team) {
      // The search goes on after a match, since the same mate can be listed in several
      // departments.
      if (mate.ref != team.ref) continue;
      mate.status = team.status;
      mate.online = team.online;
    }
  }
}

void apply_queue_signal(std::optional<records::DeskView>& view, records::Queue queue) {
  if (!view) return;
  for (auto& department : view->departments) {
    if (department.id != queue.departmentId) continue;
    department.waiting = queue.waiting;
    department.oldestSince = queue.oldestSince;
    // Moving the callers out is fine because the return below ends the loop at the first matching
    // department.
    department.callers = std::move(queue.callers);
    return;
  }
}

}  // namespace talvenne::desk
