// A desk run on a test's io_context with a driven clock: a window that records every post, rooms
// the test feeds events into, a ringer launcher that records each ring, and either a scripted
// engine or the real engine client (counted, so the run knows when it is idle).
#pragma once

#include <gtest/gtest.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desk/desk.h"
#include "manual_clock.h"
#include "records/signal.h"

namespace talvenne::desk::test {

using namespace std::chrono_literals;

// What the real window would show after the posts so far.
struct ShownWindow {
  std::string screen;
  bool connected = false;
  std::string header;  // as the "header " post reads; empty: no agent's header
  view::CallerTexts call;
  std::string department;
};

// Every post as one line of text, in order, and what they leave on the window.
class RecordingWindow final : public WindowPort {
 public:
  std::vector<std::string> posts;
  std::vector<Clock::steady_time> header_times;
  std::shared_ptr<Clock> clock;
  ShownWindow shown;

  void screen(view::Screen screen) override;
  void incoming_call(const view::CallerTexts& caller, std::string department) override;
  void outgoing_call(const view::CallerTexts& callee) override;
  void connecting_call(const view::CallerTexts& caller, std::string department) override;
  void in_call(std::string title, bool answered) override;
  void call_timer(std::string timer) override;
  void dtmf_digits(std::string keys) override;
  void call_recording() override;
  void muted(bool muted) override;
  void notes(std::string notes) override;
  void search_results(std::string typed, std::string display, std::string notice,
                      std::optional<std::string> caller_line_label,
                      std::vector<view::SearchResultRowData> rows) override;
  std::optional<view::words::HeaderDay> desk_header(const std::optional<records::DeskView>& view, bool connected,
                                                    const view::LocalClock& clock) override;
  void empty_desk_header() override;
  void raise() override;

  // The posts that begin with `prefix`, the prefix removed.
  std::vector<std::string> with(std::string_view prefix) const;
  std::optional<std::string> last(std::string_view prefix) const;
  std::vector<std::string> take();

 private:
  void show_call(std::string screen, const view::CallerTexts& caller, std::string department);
};

// What a room the desk joined saw, and the events the test sends it.
struct RoomProbe {
  std::string kind;  // "lobby" or "call"
  std::string url, token;
  Mailbox<room::RoomEvent> events;
  std::vector<std::string> log;  // "muted 1", "dtmf 5 +5", "closed"
  std::deque<AppError> dtmf_failures;
  bool closed = false;

  // A data packet the media server itself sent (no sender), or one a participant sent.
  void signal(const std::string& json, std::optional<std::string> sender = std::nullopt);
};

class FakeRooms final : public RoomJoiner {
 public:
  std::vector<std::shared_ptr<RoomProbe>> joined;
  std::deque<AppError> lobby_failures, call_failures;
  std::vector<std::string> attempts;  // "lobby url", "call url"

  Task<std::unique_ptr<DeskRoom>> join_lobby(std::string url, std::string token) override;
  Task<std::unique_ptr<DeskRoom>> join_call(std::string url, std::string token) override;

  std::shared_ptr<RoomProbe> last(std::string_view kind) const;

 private:
  Result<std::unique_ptr<DeskRoom>> join(std::string kind, std::deque<AppError>& failures, std::string url,
                                         std::string token);
};

// The engine as a script: every request recorded as "METHOD path [body]", answered with the next
// scripted failure for its key ("POST /v1/agent/available"), else success, after an optional
// delay on the driven clock.
class ScriptedEngine final : public EnginePort {
 public:
  std::string device = "dev-1";
  std::vector<std::string> requests;
  std::vector<Clock::steady_time> request_times;
  std::map<std::string, std::deque<AppError>> failures;
  std::map<std::string, Clock::duration> delays;
  std::optional<records::DeskView> view;  // the answer of GET /v1/agent/me; none: no data
  std::vector<records::Found> found;
  std::shared_ptr<Clock> clock;
  // The grant for a room name ("lobby-dev-1", "call-c-1"); by default a placeholder address.
  std::function<records::RoomToken(const std::string& room)> grant;

  std::string device_id() const override { return device; }
  Task<records::RoomToken> lobby_token() override;
  Task<records::RoomToken> call_grant(std::string call_id, std::string action) override;
  Task<void> call_action(std::string call_id, std::string action) override;
  Task<void> decline(std::string call_id, std::string reason) override;
  Task<void> set_available() override;
  Task<void> end_shift() override;
  Task<void> forget_device() override;
  Task<void> dial(std::string line_id, std::string to) override;
  Task<records::DeskView> desk_view() override;
  Task<std::optional<std::vector<records::Found>>> search(std::string text) override;

  void fail(const std::string& key, AppError error, int times = 1);
  int count(std::string_view request) const;

 private:
  boost::asio::awaitable<std::optional<AppError>> answer(std::string key, std::string body = {});
};

// Counts requests in flight through another engine port, so a run can tell when it is idle.
class CountingEngine final : public EnginePort {
 public:
  explicit CountingEngine(std::shared_ptr<EnginePort> inner) : inner_(std::move(inner)) {}
  int in_flight = 0;

  std::string device_id() const override { return inner_->device_id(); }
  Task<records::RoomToken> lobby_token() override;
  Task<records::RoomToken> call_grant(std::string call_id, std::string action) override;
  Task<void> call_action(std::string call_id, std::string action) override;
  Task<void> decline(std::string call_id, std::string reason) override;
  Task<void> set_available() override;
  Task<void> end_shift() override;
  Task<void> forget_device() override;
  Task<void> dial(std::string line_id, std::string to) override;
  Task<records::DeskView> desk_view() override;
  Task<std::optional<std::vector<records::Found>>> search(std::string text) override;

 private:
  std::shared_ptr<EnginePort> inner_;
};

// One ring the desk started.
struct Ring {
  ringer::KeepRinging flag;
  ringer::RingPattern pattern;
  bool playing() const { return flag->load(); }
};

class DeskRun {
 public:
  // With the scripted engine.
  DeskRun();
  // With another engine port (the real client against the stand-in).
  explicit DeskRun(std::shared_ptr<EnginePort> engine);
  ~DeskRun();

  // Starts run_desk and lets it settle (the first tick runs at once).
  void start();
  // Runs everything that is ready, waiting for requests in flight.
  void settle();
  // Moves the clock on in steps, settling after each.
  void pass(Clock::duration total, Clock::duration step = 250ms);
  void command(Command command);
  // Ends the command channel and lets the run finish.
  void close_commands();
  // Runs the io_context in real time until `done` holds; false when `limit` passed first.
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s);

  bool ended() const { return end_.has_value(); }
  DeskOutcome outcome() const;
  Clock::steady_time now() const { return clock->now(); }

  std::shared_ptr<talvenne::test::ManualClock> clock;
  std::shared_ptr<ScriptedEngine> engine;   // only with the scripted engine
  std::shared_ptr<CountingEngine> counted;  // only with another engine
  std::shared_ptr<RecordingWindow> window = std::make_shared<RecordingWindow>();
  std::shared_ptr<FakeRooms> rooms = std::make_shared<FakeRooms>();
  // Other rooms in place of the fakes (the real room client), set before start().
  std::shared_ptr<RoomJoiner> other_rooms;
  // Rings are also played by the ringer's own threads, set before start().
  bool sound = false;
  std::vector<Ring> rings;
  Mailbox<Command> commands;
  std::function<unsigned()> scan_start;
  boost::asio::io_context io;

  // The lobby the desk holds now (the last one joined).
  RoomProbe& lobby();
  RoomProbe& call_room();
  // Whether a ring plays, and which.
  bool ringing() const { return !rings.empty() && rings.back().playing(); }
  // The notes the desk made, oldest first (every note, not only the three kept).
  std::vector<std::string> notes() const;

 private:
  std::optional<DeskEnd> end_;
};

// A desk view with one line, one department (`waiting` callers) and a mate.
records::DeskView sample_view(std::int64_t waiting = 0);

}  // namespace talvenne::desk::test
