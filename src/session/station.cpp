// The station phase: who is on shift on this shared computer, the station screen while nobody
// is, and the wait in the station's room for a shift to start.
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>

#include <random>

#include "records/signal.h"
#include "session/session_internal.h"
#include "view/formats.h"
#include "view/tray_status.h"

namespace talvenne::session {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

enum class WaitEnd { Poll, SignOut, Closed };

// A shift started, as the media server itself said it (a participant cannot start one).
bool shift_started(const room::RoomEvent& event) {
  const auto* data = std::get_if<room::DataReceived>(&event);
  if (data == nullptr || data->sender) return false;
  auto signal = records::parse_signal(
      std::string_view(reinterpret_cast<const char*>(data->payload.data()), data->payload.size()));
  if (!signal) return false;
  const auto* shift = std::get_if<records::Shift>(&*signal);
  return shift != nullptr && shift->state == "started";
}

// One wait: commands (only SignOut acts), the room's events, and the fixed deadline, tried in a
// random order each turn.
asio::awaitable<WaitEnd> wait_for_shift(SessionState& state, desk::DeskRoom* room, Clock::steady_time deadline) {
  static thread_local std::minstd_rand random{std::random_device{}()};
  std::optional<Mailbox<room::RoomEvent>> events;
  if (room) events = room->events();
  auto& clock = *state.in.clock;
  for (;;) {
    const bool room_open = events && !events->finished();
    const unsigned start = random() % 3;
    for (unsigned i = 0; i < 3; ++i) {
      switch ((start + i) % 3) {
        case 0:
          if (auto command = state.in.commands.try_next()) {
            if (std::holds_alternative<desk::SignOut>(*command)) co_return WaitEnd::SignOut;
            continue;  // every other command is dropped here
          }
          if (state.in.commands.finished()) co_return WaitEnd::Closed;
          break;
        case 1:
          if (room_open)
            if (auto event = events->try_next(); event && shift_started(*event)) co_return WaitEnd::Poll;
          break;
        case 2:
          if (clock.now() >= deadline) co_return WaitEnd::Poll;
          break;
      }
    }
    if (room_open)
      co_await (wait_any(state.in.commands, *events) || clock.sleep_until(deadline));
    else
      co_await (wait_any(state.in.commands) || clock.sleep_until(deadline));
  }
}

// The pause after a failed poll; SignOut and a closed channel are acted on meanwhile.
asio::awaitable<WaitEnd> pause_after_failure(SessionState& state) {
  auto& clock = *state.in.clock;
  const auto until = clock.now() + station_retry_delay;
  while (clock.now() < until) {
    while (auto command = state.in.commands.try_next())
      if (std::holds_alternative<desk::SignOut>(*command)) co_return WaitEnd::SignOut;
    if (state.in.commands.finished()) co_return WaitEnd::Closed;
    co_await (wait_any(state.in.commands) || clock.sleep_until(until));
  }
  co_return WaitEnd::Poll;
}

}  // namespace

asio::awaitable<Next> station_phase(SessionState& state) {
  auto owner = co_await asio::this_coro::executor;
  auto services = session_desk_services(state, owner);
  for (;;) {
    auto polled = co_await engine::get_station_view(*state.engine);
    if (!polled) {
      if (polled.error().is_signed_out()) co_return Next::SignOutFromStation;
      auto paused = co_await pause_after_failure(state);
      if (paused == WaitEnd::Closed) co_return Next::End;
      if (paused == WaitEnd::SignOut) {
        (void)co_await engine::forget_device(*state.engine);
        co_return Next::SignOutFromStation;
      }
      continue;
    }
    state.station = SessionState::StationTexts{polled->name, polled->business.value_or("")};
    if (polled->onShift) {
      view::post_shift_line(state.in.window, polled->onShift->name + " on shift since " +
                                                 view::format_event_time(polled->onShift->since, services.local_clock));
      co_return Next::DeskPhase;
    }
    view::post_tray_status("OFFLINE", true);
    view::post_station_screen(state.in.window, state.station->name, state.station->business);
    std::unique_ptr<desk::DeskRoom> room;
    if (auto grant = co_await engine::request_room_token(*state.engine, "/v1/agent/station-token")) {
      if (auto joined = co_await services.rooms->join_lobby(grant->url, grant->token)) room = std::move(*joined);
    }
    const auto deadline = state.in.clock->now() + station_wait;
    const auto end = co_await wait_for_shift(state, room.get(), deadline);
    if (end == WaitEnd::Closed) co_return Next::End;  // the room is dropped, not closed
    if (end == WaitEnd::SignOut) {
      room.reset();
      (void)co_await engine::forget_device(*state.engine);
      co_return Next::SignOutFromStation;
    }
    if (room) co_await room->close();
  }
}

}  // namespace talvenne::session
