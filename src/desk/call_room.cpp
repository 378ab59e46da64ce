// The call room: joining it with the microphone, its events, and the one way every call ends.
#include "base/log.h"
#include "desk/internal.h"
#include "platform/heap.h"
#include "view/notes.h"

namespace talvenne::desk {

awaitable<Result<void>> join_call_room(DeskState& state, const records::RoomToken& grant, std::string call_id,
                                       std::string title, bool answered) {
  auto joined = co_await state.services.rooms->join_call(grant.url, grant.token);
  if (!joined) co_return std::move(joined).error();
  add_note(state, view::notes::in_call_room(grant.room));
  // A call still held is replaced without closing its room.
  Call call;
  call.call_id = std::move(call_id);
  call.room.events = (*joined)->events();
  call.room.room = std::move(*joined);
  call.room.generation = state.next_generation++;
  call.started = state.services.clock->now();
  call.answered = answered;
  state.call = std::move(call);
  state.dtmf_digits.clear();
  state.services.window->in_call(std::move(title), answered);
  co_return Result<void>();
}

awaitable<void> end_call(DeskState& state) {
  stop_ringer(state);
  std::optional<Call> call = std::move(state.call);
  state.call.reset();
  if (call) {
    co_await call->room.room->close();
    // The call's media (pipelines, device, microphone) is freed here, over the threads that ran it.
    call.reset();
    platform::return_free_heap_memory();
    // For the calls benchmark, which tells a leak from a heap that only spread.
    if (const auto used = platform::heap_in_use())
      log::logger(log::desk_target)->debug("heap in use after the call: {} KiB", *used / 1024);
    add_note(state, view::notes::call_ended());
    state.reload_at = state.services.clock->now() + post_call_delay;
  }
  state.services.window->screen(view::Screen::idle);
}

awaitable<void> hang_up_at_engine(DeskState& state, const std::string& call_id) {
  auto hung_up = co_await state.services.engine->call_action(call_id, "hangup");
  if (!hung_up) add_note(state, view::notes::hang_up_failed(hung_up.error().joined()));
}

awaitable<void> hang_up_call(DeskState& state) {
  if (state.call) co_await hang_up_at_engine(state, state.call->call_id);
  co_await end_call(state);
}

namespace {

// One handler per room event type, as for commands and signals.
struct CallEventHandler {
  DeskState& state;

  awaitable<void> operator()(room::ParticipantDisconnected left) {
    if (left.identity.starts_with("sip_")) {
      add_note(state, view::notes::caller_hung_up());
      co_await end_call(state);
    } else {
      add_note(state, view::notes::left(left.identity));
    }
  }

  awaitable<void> operator()(room::TrackSubscribed track) {
    add_note(state, view::notes::hearing(track.identity));
    co_return;
  }

  awaitable<void> operator()(room::LocalTrackMuted mute) {
    // The server already silenced (or freed) the microphone: the screen follows, as for our own.
    if (state.call && state.call->muted != mute.muted) {
      state.call->muted = mute.muted;
      state.services.window->muted(mute.muted);
      add_note(state, view::notes::muted_by_server(mute.muted));
    }
    co_return;
  }

  awaitable<void> operator()(room::Disconnected) { co_await end_call(state); }

  // The caller's data, keys and arrival, and the room's own reconnecting: nothing the desk shows.
  awaitable<void> operator()(one_of<room::DataReceived, room::DtmfReceived, room::ParticipantConnected,
                                    room::Reconnecting, room::Reconnected> auto) {
    co_return;
  }
};

}  // namespace

awaitable<void> on_call_event(DeskState& state, std::optional<room::RoomEvent> event) {
  if (!event) {
    co_await end_call(state);
    co_return;
  }
  CallEventHandler handle{state};
  co_await std::visit(handle, std::move(*event));
}

}  // namespace talvenne::desk
