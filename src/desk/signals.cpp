// The lobby room's events and the engine's signals they carry.
#include <string_view>

#include "desk/internal.h"
#include "view/formats.h"
#include "view/notes.h"

namespace talvenne::desk {
namespace {

std::string text_or_empty(const std::optional<std::string>& text) { return text.value_or(std::string()); }

bool is_current_call(const DeskState& state, std::string_view call_id) {
  return state.call && state.call->call_id == call_id;
}
bool is_ringing_call(const DeskState& state, std::string_view call_id) {
  return state.ringing && state.ringing->call_id == call_id;
}

awaitable<void> on_ring(DeskState& state, records::Ring ring) {
  if (state.call) co_return;
  add_note(state, view::notes::ring(ring.from));
  auto texts = view::caller_display(ring.from, ring.name, ring.label, ring.note);
  state.ringing = RingingCall{ring.callId, texts.title};
  start_ringer(state, ringer::ring_tone);
  state.services.window->incoming_call(texts, text_or_empty(ring.department));
  co_return;
}

awaitable<void> on_outgoing(DeskState& state, records::Outgoing outgoing) {
  state.placed_until.reset();
  if (state.call || state.ringing) {
    // Nobody will join this call's room from here: hang it up rather than leave the callee
    // talking to no one, unless it is the very call this desk already has.
    if (!is_current_call(state, outgoing.callId) && !is_ringing_call(state, outgoing.callId))
      co_await hang_up_at_engine(state, outgoing.callId);
    co_return;
  }
  auto texts = view::caller_display(outgoing.to, outgoing.name, outgoing.label, outgoing.note);
  add_note(state, view::notes::calling(texts.title));
  state.services.window->outgoing_call(texts);
  start_ringer(state, ringer::ringback_tone);
  auto grant = co_await state.services.engine->call_grant(outgoing.callId, "join");
  Result<void> joined = grant ? Result<void>() : Result<void>(std::move(grant).error());
  if (grant) joined = co_await join_call_room(state, *grant, outgoing.callId, texts.title, false);
  if (joined) co_return;
  add_note(state, view::notes::cant_join_call(joined.error().joined()));
  stop_ringer(state);
  state.services.window->screen(view::Screen::idle);
  // The engine placed this call for this computer: nobody else will take it up.
  co_await hang_up_at_engine(state, outgoing.callId);
}

// One handler per signal type: a signal without its own handler does not compile.
struct SignalHandler {
  DeskState& state;

  awaitable<void> operator()(records::Ring ring) { co_await on_ring(state, std::move(ring)); }

  awaitable<void> operator()(records::Outgoing outgoing) { co_await on_outgoing(state, std::move(outgoing)); }

  awaitable<void> operator()(records::CallAnswered answered) {
    if (is_current_call(state, answered.callId)) mark_call_connected(state);
    co_return;
  }

  awaitable<void> operator()(records::CallRecording recording) {
    if (is_current_call(state, recording.callId)) state.services.window->call_recording();
    co_return;
  }

  awaitable<void> operator()(records::CallEnded ended) {
    if (!is_current_call(state, ended.callId)) co_return;
    add_note(state, view::notes::ended_by_other_side());
    co_await end_call(state);
  }

  awaitable<void> operator()(records::RingCancel cancel) {
    if (!is_ringing_call(state, cancel.callId)) co_return;
    add_note(state, view::notes::ring_stopped(text_or_empty(cancel.reason)));
    clear_ringing_call(state);
    state.services.window->screen(view::Screen::idle);
  }

  awaitable<void> operator()(records::Status status) {
    if (state.view) {
      state.view->agent.status = status.status;
      state.view->agent.online = status.online;
    }
    build_desk_header(state);
    co_return;
  }

  awaitable<void> operator()(records::Team team) {
    apply_team_signal(state.view, team);
    build_desk_header(state);
    co_return;
  }

  awaitable<void> operator()(records::Queue queue) {
    apply_queue_signal(state.view, std::move(queue));
    build_desk_header(state);
    co_return;
  }

  awaitable<void> operator()(records::Shift shift) {
    if (shift.deviceId == state.services.engine->device_id() && shift.state == "ended") {
      add_note(state, view::notes::shift_ended());
      state.shift_ended = true;
    }
    co_return;
  }

  awaitable<void> operator()(records::DeviceRevoked revoked) {
    if (revoked.deviceId == state.services.engine->device_id()) {
      add_note(state, view::notes::device_removed());
      state.signed_out = true;
    }
    co_return;
  }

  awaitable<void> operator()(records::Config config) {
    add_note(state, view::notes::settings_changed(config.changed, config.version));
    co_await load_desk_view(state);
  }

  // A signal the desk has no use for.
  awaitable<void> operator()(records::Other) { co_return; }
};

// One handler per room event type, as for signals: the lobby carries the engine's signals.
struct LobbyEventHandler {
  DeskState& state;

  awaitable<void> operator()(room::DataReceived data) {
    // Only the media server itself speaks for the engine; a participant's packet could forge a
    // ring, a sign-out or a revocation.
    if (data.sender) co_return;
    std::string_view bytes(reinterpret_cast<const char*>(data.payload.data()), data.payload.size());
    auto signal = records::parse_signal(bytes);
    if (!signal) co_return;
    co_await on_signal(state, std::move(*signal));
  }

  awaitable<void> operator()(room::Disconnected lost) {
    lobby_lost(state, lost.reason);
    co_return;
  }

  awaitable<void> operator()(room::Reconnecting) {
    state.connected = false;
    build_desk_header(state);
    co_return;
  }

  awaitable<void> operator()(room::Reconnected) {
    state.connected = true;
    // The banner must not stay over a live lobby, whatever the reload gives. (Awaited as a
    // statement of its own: as the condition of the if, GCC 12 frees the load's frame too soon.)
    const bool loaded = co_await load_desk_view(state);
    if (!loaded) build_desk_header(state);
  }

  // Events of a room's participants and tracks: the lobby has no use for them.
  awaitable<void> operator()(one_of<room::ParticipantConnected, room::ParticipantDisconnected, room::TrackSubscribed,
                                    room::LocalTrackMuted, room::DtmfReceived> auto) {
    co_return;
  }
};

}  // namespace

awaitable<void> on_signal(DeskState& state, records::Signal signal) {
  SignalHandler handle{state};
  co_await std::visit(handle, std::move(signal));
}

awaitable<void> on_lobby_event(DeskState& state, std::optional<room::RoomEvent> event) {
  if (!event) {
    lobby_lost(state, "closed");
    co_return;
  }
  LobbyEventHandler handle{state};
  co_await std::visit(handle, std::move(*event));
}

}  // namespace talvenne::desk
