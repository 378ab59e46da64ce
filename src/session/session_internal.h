// The session task's own state and steps, shared by the pairing/desk half and the station half.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>

#include "desk/desk.h"
#include "engine/engine_client.h"
#include "platform/credential_store.h"
#include "session/session.h"

namespace talvenne::session {

inline constexpr std::chrono::seconds station_retry_delay{5};
inline constexpr std::chrono::seconds station_wait{30};

struct SessionState {
  SessionInputs in;
  std::shared_ptr<platform::CredentialStore> vault;
  std::string pairing_notice;
  std::shared_ptr<engine::EngineClient> engine;
  bool is_station = false;
  // Set when a signed-out device's entry survived its deletion; cleared by the next pairing.
  bool skip_vault = false;
  // The station's texts as the last poll gave them, for the station screen after a shift; none
  // before the first poll.
  struct StationTexts {
    std::string name;
    std::string business;
  };
  std::optional<StationTexts> station;
};

// Where a phase hands control next.
enum class Next { CredentialsCheck, DeskPhase, StationPhase, SignOutFromDesk, SignOutFromStation, End };

boost::asio::awaitable<Next> station_phase(SessionState& state);
// Every queued command but a sign-out dropped, the desk screen, one desk run; where the session
// goes next.
boost::asio::awaitable<Next> desk_phase(SessionState& state);

// The desk ports of a session, over its window and engine (tests may replace them).
desk::DeskServices session_desk_services(SessionState& state, boost::asio::any_io_executor owner);

}  // namespace talvenne::session
