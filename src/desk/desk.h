// The desk: the signed-in half of a session. run_desk keeps the lobby room, turns the engine's
// signals and the agent's commands into calls, call rooms, ring tones and notes, and posts every
// change to the window, until the agent signs out, the shift ends or the command channel closes.
//
// How the session uses it:
//
//   desk::DeskState state(desk::desk_services(engine_client, window, executor, clock), commands);
//   auto [outcome, commands_back] = co_await desk::run_desk(std::move(state));
//
// run_desk must be awaited on a single-threaded executor or a strand (the rooms want one owner);
// it never fails: every failure inside becomes a note, a screen or a flag. Cancelling the
// awaiting coroutine stops it where it stands (shutdown); the rooms are then dropped, not closed.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/clock.h"
#include "base/mailbox.h"
#include "desk/ports.h"
#include "records/records.h"
#include "ringer/ringer.h"
#include "view/local_clock.h"
#include "view/words.h"

namespace talvenne::desk {

// The agent's commands; each has its own handler, so their order means nothing.
struct Accept {};
struct Decline {
  std::string reason;  // WITH_CUSTOMER, BREAK, WRONG_DEPARTMENT or OTHER
};
struct HangUp {};
struct ToggleMute {};
struct CallBack {
  std::string action;  // a call id, or "dial:" and a number
};
struct Dtmf {
  std::string key;
};
struct SetAvailable {};
struct Take {
  std::string call_id;
};
struct SignOut {};
struct EndShift {};
struct NewCall {};
struct CloseDialPad {};
struct DialPadKey {
  std::string key;  // "back", "call", or the text of one key
};
struct NextLine {};

using Command = std::variant<Accept, Decline, HangUp, ToggleMute, CallBack, Dtmf, SetAvailable, Take, SignOut, EndShift,
                             NewCall, CloseDialPad, DialPadKey, NextLine>;

enum class DeskOutcome {
  ChannelClosed,    // the command channel was ended
  DeviceSignedOut,  // this computer was signed out
  ShiftEnded,       // the shift on this station ended (and the computer was not signed out)
};

inline constexpr std::chrono::seconds tick_interval{1};
inline constexpr std::chrono::seconds lobby_retry_delay{5};
inline constexpr std::chrono::seconds post_call_delay{2};
// How long a call the engine agreed to place holds back another, waiting for its Outgoing signal.
inline constexpr std::chrono::seconds placed_call_wait{10};

// What the desk works with, from outside.
struct DeskServices {
  std::shared_ptr<EnginePort> engine;
  std::shared_ptr<WindowPort> window;
  std::shared_ptr<RoomJoiner> rooms;
  std::shared_ptr<Clock> clock = system_clock();
  // The local time the texts are made with: the clock's wall time in a time zone.
  view::LocalClock local_clock;
  // How ring threads start; empty: the ringer's own (sound on the default output).
  ringer::RingerLauncher ringer_launcher;
  // Where each wait starts its scan over the four sources (0..3); empty: uniformly at random.
  std::function<unsigned()> scan_start;
};

// The real services for a session: requests through `client`, posts to `window` (texts in the
// computer's time zone at the clock's wall time), rooms owned by `owner`.
DeskServices desk_services(std::shared_ptr<engine::EngineClient> client, std::shared_ptr<WindowPort> window,
                           boost::asio::any_io_executor owner, std::shared_ptr<Clock> clock = system_clock());

// A room the desk holds, with the generation its events are tagged with.
struct HeldRoom {
  std::unique_ptr<DeskRoom> room;
  Mailbox<room::RoomEvent> events;
  std::uint64_t generation = 0;
};

// The call in progress, whose room has been joined.
struct Call {
  std::string call_id;
  HeldRoom room;                 // the published microphone and the audio device live with it
  Clock::steady_time started{};  // zero of the call clock: the join, or the answer
  bool muted = false;
  bool answered = false;
};

// The incoming call that rings and is not yet answered.
struct RingingCall {
  std::string call_id;
  std::string caller;  // as the call screen titles it
};

// The one record of a desk run, used by one operation at a time.
struct DeskState {
  DeskState(DeskServices services, Mailbox<Command> commands);

  std::optional<Call> call;
  std::string dial_text;
  std::size_t line_index = 0;
  std::string dtmf_digits;
  std::vector<std::string> notes;  // newest first, at most 3
  std::optional<RingingCall> ringing;
  std::optional<records::DeskView> view;
  bool connected = false;
  Clock::steady_time retry_at;  // no lobby connection, nor a desk view asked again, before this
  std::optional<Clock::steady_time> reload_at;
  // Until when a call placed from here waits for its Outgoing signal (see placed_call_wait).
  std::optional<Clock::steady_time> placed_until;
  Mailbox<Command> commands;
  ringer::RingerSlot ringer;
  std::optional<HeldRoom> lobby;
  bool signed_out = false;
  bool shift_ended = false;

  DeskServices services;
  // The day the header on screen was made for (none before the first view).
  std::optional<view::words::HeaderDay> header_day;
  std::uint64_t next_generation = 1;
};

struct DeskEnd {
  DeskOutcome outcome;
  Mailbox<Command> commands;  // the same channel, for the session to read on
};

boost::asio::awaitable<DeskEnd> run_desk(DeskState state);

}  // namespace talvenne::desk
