// The session: for the whole life of the program, decides what this computer is doing — being
// paired to the engine, running the agent's desk, or, on a shared computer, waiting at the
// station screen — and signs it out when the engine no longer knows it.
//
// Start-up spawns run_session once on a strand of the runtime and hands it the receiving side of
// both channels. It ends when the channel it is waiting on ends (the pairing codes while a code
// is awaited, the commands in a desk run or a station wait), so ending both mailboxes is how the
// shell asks it to finish; cancelling the awaiting coroutine stops it where it stands.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "auth/vault_work.h"
#include "base/clock.h"
#include "base/mailbox.h"
#include "desk/desk.h"
#include "http/http_client.h"
#include "platform/credential_store.h"
#include "records/records.h"
#include "view/posts.h"

namespace talvenne::session {

struct SessionInputs {
  std::string configured_url;  // as start-up read it; may end in "/"
  view::WindowHandle window;
  Mailbox<desk::Command> commands;
  Mailbox<std::string> pairing_codes;
  std::shared_ptr<http::HttpClient> http_client;
  std::shared_ptr<Clock> clock = system_clock();
  // The credential store; none: this computer's own.
  std::shared_ptr<platform::CredentialStore> vault;
  // Pairings and token refreshes under way, which shutdown waits for.
  std::shared_ptr<auth::VaultWorkTally> vault_work = std::make_shared<auth::VaultWorkTally>();
  // The answer of a vault read start-up began before the session (see start_vault_read); the
  // first credentials check takes it in place of its own read. None: every check reads.
  std::optional<Mailbox<std::optional<records::Credentials>>> first_vault_read;
};

// Reads `vault` on `executor` and pushes the answer into the mailbox it returns, so the read can
// run while the rest of start-up does.
Mailbox<std::optional<records::Credentials>> start_vault_read(boost::asio::any_io_executor executor,
                                                              std::shared_ptr<platform::CredentialStore> vault);

// When the early vault read has already answered with nothing usable for `configured_url`, the
// session will start by pairing: the engine host its pairing screen names. The answer stays in
// the mailbox for the session. None when there is no answer yet, or a usable one.
std::optional<std::string> pairing_comes_first(Mailbox<std::optional<records::Credentials>>& first_vault_read,
                                               std::string_view configured_url);

// Must run on a single-threaded executor or a strand.
boost::asio::awaitable<void> run_session(SessionInputs inputs);

}  // namespace talvenne::session
