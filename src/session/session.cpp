// The session task: credentials, pairing, the desk runs and the sign-out reset.
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>

#include <utility>

#include "auth/device_key.h"
#include "auth/tokens.h"
#include "auth/vault.h"
#include "auth/vault_work.h"
#include "base/log.h"
#include "base/url_text.h"
#include "desk/window_port.h"
#include "session/session_internal.h"
#include "view/formats.h"
#include "view/notes.h"
#include "view/tray_status.h"

namespace talvenne::session {
namespace {

namespace asio = boost::asio;

// The host shown on the pairing screen: without its scheme, a trailing "/" kept.
std::string shown_host(std::string_view url) {
  while (url.starts_with("https://")) url.remove_prefix(8);
  while (url.starts_with("http://")) url.remove_prefix(7);
  return std::string(url);
}

// Credentials are usable only when they were saved for the configured engine.
bool usable(const std::optional<records::Credentials>& credentials, std::string_view configured_url) {
  return credentials && credentials->engine_url == trim_trailing_slashes(configured_url);
}

void establish(SessionState& state, const records::Credentials& credentials, auth::TokenState tokens) {
  state.is_station = credentials.kind == "STATION";
  state.engine = engine::new_engine_client(state.in.http_client, std::move(tokens), state.vault);
}

// One pairing attempt with six digits; the credentials established on success.
asio::awaitable<Result<void>> pair(SessionState& state, const std::string& digits) {
  const std::string url = trim_trailing_slashes(state.in.configured_url);
  const std::string name = auth::device_display_name();
  auto key = auth::make_device_key();
  if (!key) co_return std::move(key).error();
  const auth::VaultWork under_way(state.in.vault_work);
  auto tokens = co_await engine::pair_device(*state.in.http_client, url, digits, name, *key);
  if (!tokens) co_return std::move(tokens).error();
  records::Credentials credentials{url, tokens->deviceId, tokens->kind, key->key_text(), tokens->refreshToken};
  if (auto saved = auth::save_credentials(*state.vault, credentials); !saved) co_return std::move(saved).error();
  state.skip_vault = false;
  establish(state, credentials,
            auth::TokenState::after_pairing(
                credentials, *tokens, auth::TokenOptions{.clock = state.in.clock, .vault_work = state.in.vault_work}));
  co_return Result<void>{};
}

// Drops every queued command; true when a sign-out was among them.
bool drop_queued_commands(const Mailbox<desk::Command>& commands) {
  bool sign_out = false;
  while (auto command = commands.try_next()) sign_out = sign_out || std::holds_alternative<desk::SignOut>(*command);
  return sign_out;
}

// Waits for codes until one pairs; false when the pairing codes have ended.
asio::awaitable<bool> pairing_phase(SessionState& state) {
  view::post_pairing_screen(state.in.window, state.pairing_notice, shown_host(state.in.configured_url));
  for (;;) {
    auto code = co_await state.in.pairing_codes.next();
    if (!code) co_return false;
    const std::string digits = view::digits_only(*code);
    if (digits.size() != 6) {
      view::post_code_length_error(state.in.window);
      continue;
    }
    view::post_pairing_busy(state.in.window);
    auto paired = co_await pair(state, digits);
    if (paired) {
      // What was pressed before this computer was paired (a tray Sign out among it) is not the
      // new device's.
      state.in.commands.clear();
      co_return true;
    }
    view::post_pairing_error(state.in.window, paired.error().joined());
  }
}

// What the vault holds: the answer of the read start-up began, the first time, else a read now.
asio::awaitable<std::optional<records::Credentials>> stored_credentials(SessionState& state) {
  if (auto early = std::exchange(state.in.first_vault_read, std::nullopt)) {
    if (auto answer = co_await early->next()) co_return std::move(*answer);
  }
  co_return auth::load_credentials(*state.vault);
}

// The credentials check: usable ones establish the client, otherwise the pairing phase.
asio::awaitable<Next> credentials_check(SessionState& state) {
  std::optional<records::Credentials> credentials;
  if (!state.skip_vault) credentials = co_await stored_credentials(state);
  if (usable(credentials, state.in.configured_url)) {
    establish(state, *credentials,
              auth::TokenState::from_vault(
                  *credentials, auth::TokenOptions{.clock = state.in.clock, .vault_work = state.in.vault_work}));
  } else if (!co_await pairing_phase(state)) {
    co_return Next::End;
  }
  co_return state.is_station ? Next::StationPhase : Next::DeskPhase;
}

void sign_out_reset(SessionState& state, bool from_desk) {
  if (state.engine) state.engine->drop_unsaved_credentials();
  auth::delete_credentials(*state.vault);
  // An entry that survived is not used again: the engine no longer knows this device.
  if (auth::load_credentials(*state.vault)) {
    log::logger(log::main_target)->warn("the signed-out device's vault entry could not be deleted");
    state.skip_vault = true;
  }
  if (from_desk) view::post_tray_status("OFFLINE", false);
  state.pairing_notice = view::notes::signed_out_notice;
  state.engine.reset();
}

}  // namespace

desk::DeskServices session_desk_services(SessionState& state, asio::any_io_executor owner) {
  return desk::desk_services(state.engine, desk::make_window_port(state.in.window), owner, state.in.clock);
}

asio::awaitable<Next> desk_phase(SessionState& state) {
  // A sign-out pressed while the desk was not running (during a station poll, or while a shift
  // ended) still signs out: on a shared computer a lost one leaves the desk to the next person.
  if (drop_queued_commands(state.in.commands)) {
    (void)co_await engine::forget_device(*state.engine);
    co_return state.is_station ? Next::SignOutFromStation : Next::SignOutFromDesk;
  }
  view::post_desk_screen(state.in.window, state.is_station);
  desk::DeskState desk_state(session_desk_services(state, co_await asio::this_coro::executor), state.in.commands);
  auto end = co_await desk::run_desk(std::move(desk_state));
  state.in.commands = end.commands;
  switch (end.outcome) {
    case desk::DeskOutcome::DeviceSignedOut: co_return Next::SignOutFromDesk;
    case desk::DeskOutcome::ShiftEnded:
      if (!state.is_station) co_return Next::DeskPhase;
      // The agent who left is not shown while the next poll waits for the engine: the station as
      // the last poll named it, and the tray at the station's state.
      if (state.station) view::post_station_screen(state.in.window, state.station->name, state.station->business);
      view::post_tray_status("OFFLINE", true);
      co_return Next::StationPhase;
    case desk::DeskOutcome::ChannelClosed: break;
  }
  co_return Next::End;
}

std::optional<std::string> pairing_comes_first(Mailbox<std::optional<records::Credentials>>& first_vault_read,
                                               std::string_view configured_url) {
  auto answer = first_vault_read.try_next();
  if (!answer) return std::nullopt;
  const bool pairs = !usable(*answer, configured_url);
  first_vault_read.push(std::move(*answer));
  if (!pairs) return std::nullopt;
  return shown_host(configured_url);
}

Mailbox<std::optional<records::Credentials>> start_vault_read(asio::any_io_executor executor,
                                                              std::shared_ptr<platform::CredentialStore> vault) {
  Mailbox<std::optional<records::Credentials>> answer;
  asio::post(executor, [answer, vault = std::move(vault)] { answer.push(auth::load_credentials(*vault)); });
  return answer;
}

asio::awaitable<void> run_session(SessionInputs inputs) {
  SessionState state{std::move(inputs)};
  state.vault = state.in.vault ? state.in.vault : platform::system_credential_store();
  Next next = Next::CredentialsCheck;
  for (;;) {
    switch (next) {
      case Next::CredentialsCheck: next = co_await credentials_check(state); break;
      case Next::DeskPhase: next = co_await desk_phase(state); break;
      case Next::StationPhase: next = co_await station_phase(state); break;
      case Next::SignOutFromDesk:
        sign_out_reset(state, true);
        next = Next::CredentialsCheck;
        break;
      case Next::SignOutFromStation:
        sign_out_reset(state, false);
        next = Next::CredentialsCheck;
        break;
      case Next::End: co_return;
    }
  }
}

}  // namespace talvenne::session
