// The agent's commands, the one rule for a failed one, and reloading the desk view.
#include "desk/internal.h"
#include "view/formats.h"
#include "view/notes.h"

namespace talvenne::desk {
namespace {

// "*" 10, "#" 11, else an optional single "+" and decimal digits worth 0 to 9.
std::optional<std::uint32_t> dtmf_code(std::string_view key) {
  if (key == "*") return 10;
  if (key == "#") return 11;
  if (key.starts_with('+')) key.remove_prefix(1);
  if (key.empty()) return std::nullopt;
  for (char c : key)
    if (c < '0' || c > '9') return std::nullopt;
  // Leading zeros are allowed, so strip them before reading the value.
  while (key.size() > 1 && key.front() == '0') key.remove_prefix(1);
  if (key.size() != 1) return std::nullopt;
  return static_cast<std::uint32_t>(key.front() - '0');
}

// A waiting caller's texts and department, as the connecting and in-call screens show them;
// empty when no loaded department holds the call.
std::pair<view::CallerTexts, std::string> waiting_caller(const DeskState& state, const std::string& call_id) {
  if (!state.view) return {};
  for (const auto& department : state.view->departments)
    for (const auto& caller : department.callers)
      if (caller.callId == call_id)
        return {view::caller_display(caller.from.value_or(std::string()), caller.name, std::nullopt, std::nullopt),
                department.name};
  return {};
}

// Accept and Take, once "connecting" is shown: a grant, then the join. When the engine may have
// handed the call over (the join failed, or the grant got no answer at all), it is asked to hang
// it up, so the caller is not left connected to nobody.
awaitable<void> take_up_call(DeskState& state, std::string call_id, std::string action, std::string title) {
  auto grant = co_await state.services.engine->call_grant(call_id, action);
  if (!grant) {
    command_failed(state, grant.error());
    if (grant.error().kind() == ErrorKind::Http) co_await hang_up_at_engine(state, call_id);
    co_return;
  }
  auto joined = co_await join_call_room(state, *grant, call_id, std::move(title), true);
  if (joined) co_return;
  command_failed(state, joined.error());
  co_await hang_up_at_engine(state, call_id);
}

awaitable<void> call_back(DeskState& state, std::string action) {
  if (state.call || state.ringing || call_being_placed(state)) co_return;
  Result<void> done;
  if (action.starts_with("dial:")) {
    std::string_view number = action;
    while (number.starts_with("dial:")) number.remove_prefix(5);
    const records::Line* line = selected_line(state);
    if (!line) co_return;
    done = co_await state.services.engine->dial(line->id, std::string(number));
  } else {
    done = co_await state.services.engine->call_action(action, "call-back");
  }
  if (!done) {
    note_failed_dial(state, done.error());
    command_failed(state, done.error());
    co_return;
  }
  note_call_placed(state);
}

awaitable<void> send_dtmf(DeskState& state, std::string key) {
  if (!state.call || key.empty()) co_return;
  auto code = dtmf_code(key);
  if (!code) co_return;
  auto sent = co_await state.call->room.room->publish_dtmf(*code, key);
  if (!sent) {
    command_failed(state, sent.error());
    co_return;
  }
  state.dtmf_digits += key;
  state.services.window->dtmf_digits(state.dtmf_digits);
}

// One handler per command type: a command without its own handler does not compile.
struct CommandHandler {
  DeskState& state;

  awaitable<void> operator()(Accept) {
    if (!state.ringing) co_return;
    RingingCall ringing = std::move(*state.ringing);
    state.ringing.reset();
    stop_ringer(state);
    state.services.window->screen(view::Screen::connecting);
    co_await take_up_call(state, ringing.call_id, "accept", view::format_phone_number(ringing.caller));
  }

  awaitable<void> operator()(Decline decline) {
    if (!state.ringing) co_return;
    RingingCall ringing = std::move(*state.ringing);
    state.ringing.reset();
    stop_ringer(state);
    state.services.window->screen(view::Screen::idle);
    add_note(state, view::notes::declined(decline.reason));
    auto declined = co_await state.services.engine->decline(ringing.call_id, decline.reason);
    if (!declined) command_failed(state, declined.error());
  }

  awaitable<void> operator()(HangUp) {
    // Nothing to hang up while a call only rings: its screen and ring stay.
    if (!state.call && state.ringing) co_return;
    co_await hang_up_call(state);
  }

  awaitable<void> operator()(ToggleMute) {
    flip_mute(state);
    co_return;
  }

  awaitable<void> operator()(CallBack command) { co_await call_back(state, std::move(command.action)); }

  awaitable<void> operator()(Dtmf command) { co_await send_dtmf(state, std::move(command.key)); }

  awaitable<void> operator()(SetAvailable) {
    auto set = co_await state.services.engine->set_available();
    co_await load_desk_view(state);
    if (!set) command_failed(state, set.error());
  }

  awaitable<void> operator()(Take command) {
    if (state.call || state.ringing) co_return;
    std::string call_id = std::move(command.call_id);
    // The screens show this caller, not what an earlier call left there.
    auto [texts, department] = waiting_caller(state, call_id);
    state.services.window->connecting_call(texts, std::move(department));
    co_await take_up_call(state, std::move(call_id), "take", std::move(texts.title));
  }

  awaitable<void> operator()(SignOut) {
    if (state.call) co_await hang_up_call(state);
    (void)co_await state.services.engine->forget_device();
    state.signed_out = true;
  }

  awaitable<void> operator()(EndShift) {
    if (state.call) {
      add_note(state, view::notes::end_the_call_first());
      co_return;
    }
    // The shift is over only once the engine has let it go.
    auto ended = co_await state.services.engine->end_shift();
    if (ended)
      state.shift_ended = true;
    else
      command_failed(state, ended.error());
  }

  awaitable<void> operator()(NewCall) {
    // The dial pad never covers a live call: Accept, Mute and Hang up stay in reach.
    if (state.call || state.ringing) {
      state.services.window->raise();
      co_return;
    }
    co_await new_call(state);
  }

  awaitable<void> operator()(CloseDialPad) {
    // Queued behind a dial or a ring, it must not hide the call now held.
    if (state.call || state.ringing) co_return;
    state.services.window->screen(view::Screen::idle);
  }

  awaitable<void> operator()(DialPadKey command) { co_await dial_pad_key(state, command.key); }

  awaitable<void> operator()(NextLine) { co_await next_line(state); }
};

}  // namespace

void command_failed(DeskState& state, const AppError& error) {
  if (error.is_signed_out()) {
    state.signed_out = true;
    return;
  }
  if (state.signed_out) return;
  add_note(state, view::notes::command_failed(error.joined()));
  // A ringing call keeps its screen: the agent can still answer it.
  if (!state.call && !state.ringing) state.services.window->screen(view::Screen::idle);
}

awaitable<bool> load_desk_view(DeskState& state) {
  auto loaded = co_await state.services.engine->desk_view();
  if (!loaded) {
    if (loaded.error().is_signed_out())
      state.signed_out = true;
    else if (!state.signed_out)
      add_note(state, view::notes::desk_view_failed(loaded.error().joined()));
    co_return false;
  }
  state.view = std::move(*loaded);
  build_desk_header(state);
  co_return true;
}

awaitable<void> handle_action(DeskState& state, Command command) {
  CommandHandler handle{state};
  co_await std::visit(handle, std::move(command));
}

}  // namespace talvenne::desk
