// The desk loop: one wait over four sources (commands, lobby events, call events, ticks), one
// thing carried out to its end at a time, and the ordered way out.
#include "desk/internal.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>

#include <random>

#include "platform/heap.h"
#include "view/formats.h"
#include "view/notes.h"
#include "view/posts.h"

namespace talvenne::desk {
namespace {

using namespace boost::asio::experimental::awaitable_operators;

struct Tick {
  Clock::steady_time due;
};

// Pushes one tick per interval on the schedule start + k s; ticks that fall due while the loop
// is busy pile up and are taken back to back. Ends by cancellation.
awaitable<void> run_ticker(std::shared_ptr<Clock> clock, Mailbox<Tick> ticks) {
  const auto start = clock->now();
  for (std::int64_t k = 0;; ++k) {
    const auto due = start + k * std::chrono::duration_cast<Clock::duration>(tick_interval);
    co_await clock->sleep_until(due);
    ticks.push({due});
  }
}

// What one wait brought.
struct Lobby {
  std::uint64_t generation;
  std::optional<room::RoomEvent> event;  // none: the stream ended
};
struct CallRoomEvent {
  std::uint64_t generation;
  std::optional<room::RoomEvent> event;
};
struct ChannelClosed {};
using Taken = std::variant<Command, ChannelClosed, Lobby, CallRoomEvent, Tick>;

std::optional<Taken> take_command(const Mailbox<Command>& commands) {
  if (auto c = commands.try_next()) return Taken(std::move(*c));
  if (commands.finished()) return Taken(ChannelClosed{});
  return std::nullopt;
}

template <class Tagged>
std::optional<Taken> take_room_event(const std::optional<HeldRoom>& held) {
  if (!held) return std::nullopt;
  if (auto e = held->events.try_next()) return Taken(Tagged{held->generation, std::move(*e)});
  if (held->events.finished()) return Taken(Tagged{held->generation, std::nullopt});
  return std::nullopt;
}

std::optional<HeldRoom> call_room_of(const DeskState& state) {
  // Only the mailbox and the tag are needed to look; the room stays in the call.
  if (!state.call) return std::nullopt;
  return HeldRoom{nullptr, state.call->room.events, state.call->room.generation};
}

class Scan {
 public:
  explicit Scan(std::function<unsigned()> pick) : pick_(std::move(pick)) {
    if (!pick_)
      pick_ = [engine = std::mt19937(std::random_device{}())]() mutable {
        return std::uniform_int_distribution<unsigned>(0, 3)(engine);
      };
  }

  // Waits for the first ready source, scanning from a random one in the fixed cyclic order.
  awaitable<Taken> next(DeskState& state, const Mailbox<Tick>& ticks) {
    for (;;) {
      // An absent room is never ready: it is watched through a mailbox nobody pushes to.
      const auto& lobby_events = state.lobby ? state.lobby->events : never_;
      const auto call_events = state.call ? state.call->room.events : never_;
      co_await wait_any(state.commands, lobby_events, call_events, ticks);
      const unsigned start = pick_() % 4;
      for (unsigned i = 0; i < 4; ++i) {
        std::optional<Taken> taken;
        switch ((start + i) % 4) {
          case 0: taken = take_command(state.commands); break;
          case 1: taken = take_room_event<Lobby>(state.lobby); break;
          case 2: taken = take_room_event<CallRoomEvent>(call_room_of(state)); break;
          case 3:
            if (auto t = ticks.try_next()) taken = Taken(*t);
            break;
        }
        if (taken) co_return std::move(*taken);
      }
    }
  }

 private:
  std::function<unsigned()> pick_;
  Mailbox<room::RoomEvent> never_;
};

awaitable<void> connect_lobby(DeskState& state) {
  auto grant = co_await state.services.engine->lobby_token();
  std::optional<AppError> failure;
  std::unique_ptr<DeskRoom> room;
  if (!grant) {
    failure = grant.error();
  } else if (auto joined = co_await state.services.rooms->join_lobby(grant->url, grant->token); !joined) {
    failure = joined.error();
  } else {
    room = std::move(*joined);
  }
  if (failure) {
    if (failure->is_signed_out()) {
      state.signed_out = true;
    } else if (!state.signed_out) {
      add_note(state, view::notes::cant_reach(failure->joined()));
      state.retry_at = state.services.clock->now() + lobby_retry_delay;
      // The engine answered, only the media server did not: the desk shows what the engine
      // knows under the reconnecting banner rather than an empty screen.
      if (grant && !state.view) co_await load_desk_view(state);
    }
    co_return;
  }
  add_note(state, view::notes::connected(grant->room));
  HeldRoom lobby;
  lobby.events = room->events();
  lobby.room = std::move(room);
  lobby.generation = state.next_generation++;
  state.lobby = std::move(lobby);
  state.connected = true;
  // The banner must not stay over a live lobby, whatever the reload gives.
  if (!co_await load_desk_view(state)) {
    build_desk_header(state);
    state.retry_at = state.services.clock->now() + lobby_retry_delay;
  }
  // What the join and the start before it freed (the media engine's start, the lobby's offers
  // and answers) lies over several threads' arenas: the desk idles from here on.
  platform::return_free_heap_memory();
}

bool callers_waiting(const DeskState& state) {
  if (!state.view) return false;
  for (const auto& d : state.view->departments)
    if (d.waiting > 0) return true;
  return false;
}

awaitable<void> on_tick(DeskState& state) {
  auto& clock = *state.services.clock;
  if (!state.lobby && clock.now() >= state.retry_at) {
    co_await connect_lobby(state);
    if (state.signed_out) co_return;
  } else if (state.lobby && !state.view && clock.now() >= state.retry_at) {
    // A live lobby whose desk view could not be loaded: asked again on the lobby's schedule.
    state.retry_at = clock.now() + lobby_retry_delay;
    co_await load_desk_view(state);
    if (state.signed_out) co_return;
  }
  if (state.reload_at && clock.now() >= *state.reload_at) {
    state.reload_at.reset();
    co_await load_desk_view(state);
  } else if (callers_waiting(state) ||
             (state.header_day && view::header_day_changed(state.header_day, state.services.local_clock))) {
    // Waiting times move every second; the greeting and date move with the day.
    build_desk_header(state);
  }
  if (state.call && state.call->answered) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(clock.now() - state.call->started);
    state.services.window->call_timer(view::format_clock_duration(elapsed.count()));
  }
}

// Carries out one thing, one handler per source; false when the command channel has closed.
struct Carrier {
  DeskState& state;

  awaitable<bool> operator()(Command command) {
    co_await handle_action(state, std::move(command));
    co_return true;
  }

  awaitable<bool> operator()(ChannelClosed) { co_return false; }

  awaitable<bool> operator()(Lobby lobby) {
    // A dropped room's events are not the desk's business any more.
    if (state.lobby && state.lobby->generation == lobby.generation)
      co_await on_lobby_event(state, std::move(lobby.event));
    co_return true;
  }

  awaitable<bool> operator()(CallRoomEvent call) {
    if (state.call && state.call->room.generation == call.generation)
      co_await on_call_event(state, std::move(call.event));
    co_return true;
  }

  awaitable<bool> operator()(Tick) {
    co_await on_tick(state);
    co_return true;
  }
};

awaitable<DeskOutcome> desk_loop(DeskState& state, Mailbox<Tick> ticks) {
  Scan scan(state.services.scan_start);
  for (;;) {
    auto taken = co_await scan.next(state, ticks);
    Carrier carry{state};
    if (!co_await std::visit(carry, std::move(taken))) break;
    if (state.signed_out || state.shift_ended) break;
  }
  const DeskOutcome outcome = state.signed_out    ? DeskOutcome::DeviceSignedOut
                              : state.shift_ended ? DeskOutcome::ShiftEnded
                                                  : DeskOutcome::ChannelClosed;
  // A signed-out computer may no longer speak for the call.
  if (!state.signed_out && state.call) co_await hang_up_call(state);
  co_await end_call(state);
  stop_ringer(state);
  if (state.lobby) {
    auto lobby = std::move(state.lobby);
    state.lobby.reset();
    co_await lobby->room->close();
  }
  co_return outcome;
}

}  // namespace

DeskState::DeskState(DeskServices services_in, Mailbox<Command> commands_in)
    : retry_at(services_in.clock->now()), commands(std::move(commands_in)), services(std::move(services_in)) {
  ringer.launcher = services.ringer_launcher;
}

boost::asio::awaitable<DeskEnd> run_desk(DeskState state) {
  // Nothing of an earlier run (another agent's, on a station) stays on the desk, and the banner
  // shows until this run's lobby is up.
  state.services.window->empty_desk_header();
  Mailbox<Tick> ticks;
  // The ticker runs beside the loop and is cancelled when the loop is done.
  auto ended = co_await (desk_loop(state, ticks) || run_ticker(state.services.clock, ticks));
  co_return DeskEnd{std::get<0>(ended), state.commands};
}

}  // namespace talvenne::desk
