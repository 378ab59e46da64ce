// What the desk reaches outside itself, each behind a small interface of the desk's own: the
// engine's requests, the window's posts, and the rooms. The program uses the real ones
// (make_engine_port, make_window_port, make_room_joiner); tests put recording stand-ins in.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/mailbox.h"
#include "base/result.h"
#include "records/records.h"
#include "room/room_events.h"
#include "view/formats.h"
#include "view/local_clock.h"
#include "view/rows.h"
#include "view/screen.h"
#include "view/words.h"

namespace talvenne::engine {
class EngineClient;
}

namespace talvenne::desk {

template <class T>
using Task = boost::asio::awaitable<Result<T>>;

// The engine requests the desk makes. Call ids go into paths only through the engine client's
// escaping, so the port takes ids, never paths.
class EnginePort {
 public:
  virtual ~EnginePort() = default;
  // This device's id: what Shift and DeviceRevoked signals are matched against.
  virtual std::string device_id() const = 0;
  virtual Task<records::RoomToken> lobby_token() = 0;
  // POST /v1/agent/calls/{id}/{action} for "accept", "take" and "join": a room grant.
  virtual Task<records::RoomToken> call_grant(std::string call_id, std::string action) = 0;
  // POST /v1/agent/calls/{id}/{action} for "hangup" and "call-back".
  virtual Task<void> call_action(std::string call_id, std::string action) = 0;
  virtual Task<void> decline(std::string call_id, std::string reason) = 0;
  virtual Task<void> set_available() = 0;
  virtual Task<void> end_shift() = 0;
  virtual Task<void> forget_device() = 0;
  virtual Task<void> dial(std::string line_id, std::string to) = 0;
  virtual Task<records::DeskView> desk_view() = 0;
  // GET /v1/agent/search?digits=...; none when the answer had no data.
  virtual Task<std::optional<std::vector<records::Found>>> search(std::string text) = 0;
};

// The posts the desk makes, addressed to the window it was given.
class WindowPort {
 public:
  virtual ~WindowPort() = default;
  virtual void screen(view::Screen screen) = 0;
  virtual void incoming_call(const view::CallerTexts& caller, std::string department) = 0;
  virtual void outgoing_call(const view::CallerTexts& callee) = 0;
  // A taken caller being joined: its texts and department, then the screen "connecting".
  virtual void connecting_call(const view::CallerTexts& caller, std::string department) = 0;
  virtual void in_call(std::string title, bool answered) = 0;
  virtual void call_timer(std::string timer) = 0;
  virtual void dtmf_digits(std::string keys) = 0;
  virtual void call_recording() = 0;
  virtual void muted(bool muted) = 0;
  virtual void notes(std::string notes) = 0;
  virtual void search_results(std::string typed, std::string display, std::string notice,
                              std::optional<std::string> caller_line_label,
                              std::vector<view::SearchResultRowData> rows) = 0;
  // The tray status and the whole header (only the connected flag without a view); gives the
  // day the header was made for.
  virtual std::optional<view::words::HeaderDay> desk_header(const std::optional<records::DeskView>& view,
                                                            bool connected, const view::LocalClock& clock) = 0;
  // A header of nobody, not connected, and the tray to match.
  virtual void empty_desk_header() = 0;
  // Shows and raises the window, changing nothing else.
  virtual void raise() = 0;
};

// A connected room as the desk uses it. Closing or dropping it ends what it holds.
class DeskRoom {
 public:
  virtual ~DeskRoom() = default;
  // The room's events in order; ends once the room is closed or lost for good.
  virtual Mailbox<room::RoomEvent> events() = 0;
  // The published microphone (call rooms only).
  virtual void set_muted(bool muted) = 0;
  virtual Task<void> publish_dtmf(std::uint32_t code, std::string digit) = 0;
  virtual boost::asio::awaitable<void> close() = 0;
};

// Joins rooms. Room failures come back as the program's error value, converted in one place.
class RoomJoiner {
 public:
  virtual ~RoomJoiner() = default;
  // The lobby: connect only.
  virtual Task<std::unique_ptr<DeskRoom>> join_lobby(std::string url, std::string token) = 0;
  // A call room: the audio device, the connection and the published microphone "microphone";
  // on failure nothing of the partial join is kept.
  virtual Task<std::unique_ptr<DeskRoom>> join_call(std::string url, std::string token) = 0;
};

// The real ports.
std::shared_ptr<EnginePort> make_engine_port(std::shared_ptr<engine::EngineClient> client);
// `owner`: the single-threaded executor (or strand) the desk runs on; room events are read there.
// Every delay of the rooms runs on `clock`.
std::shared_ptr<RoomJoiner> make_room_joiner(boost::asio::any_io_executor owner, std::shared_ptr<Clock> clock);
}  // namespace talvenne::desk
