#include "desk_harness.h"

#include <fmt/format.h>
#include <boost/asio/post.hpp>

#include <algorithm>

#include "http/paths.h"
#include "test_support.h"
#include "view/posts.h"

namespace talvenne::desk::test {

// Recording window.

void RecordingWindow::screen(view::Screen screen) {
  const std::string name(view::screen_name(screen));
  posts.push_back("screen " + name);
  // Only the screen name changes here. The caller texts and department of the last call stay in
  // shown, as they do until another call post replaces them.
  shown.screen = name;
}
// Updates shown without recording a post; the callers push their own line first. All three fields
// are replaced together, so a call without a department clears the previous one.
void RecordingWindow::show_call(std::string screen, const view::CallerTexts& caller, std::string department) {
  shown.screen = std::move(screen);
  shown.call = caller;
  shown.department = std::move(department);
}
void RecordingWindow::incoming_call(const view::CallerTexts& c, std::string department) {
  posts.push_back(fmt::format("ringing {}|{}|{}|{}|{}", c.title, c.number, c.label, c.note, department));
  show_call("ringing", c, department);
}
void RecordingWindow::outgoing_call(const view::CallerTexts& c) {
  posts.push_back(fmt::format("dialing {}|{}|{}|{}", c.title, c.number, c.label, c.note));
  show_call("dialing", c, "");
}
void RecordingWindow::connecting_call(const view::CallerTexts& c, std::string department) {
  posts.push_back(fmt::format("connecting {}|{}|{}|{}|{}", c.title, c.number, c.label, c.note, department));
  show_call("connecting", c, department);
}
void RecordingWindow::in_call(std::string title, bool answered) {
  posts.push_back(fmt::format("in-call {}|{}", title, answered ? "answered" : "unanswered"));
  // Only the title is replaced: number, label and note stay as the ringing, dialing or connecting
  // post left them.
  shown.call.title = title;
  // An unanswered call keeps its present screen, so a dialing call still reads "dialing" until a
  // post with answered set arrives.
  if (answered) shown.screen = "in-call";
}
void RecordingWindow::call_timer(std::string timer) { posts.push_back("timer " + timer); }
void RecordingWindow::dtmf_digits(std::string keys) { posts.push_back("dtmf " + keys); }
void RecordingWindow::call_recording() { posts.push_back("recording"); }
void RecordingWindow::muted(bool muted) { posts.push_back(fmt::format("muted {}", muted)); }
void RecordingWindow::notes(std::string notes) { posts.push_back("notes " + notes); }
void RecordingWindow::search_results(std::string typed, std::string display, std::string notice,
                                     std::optional<std::string> label, std::vector<view::SearchResultRowData> rows) {
  std::string titles;
  // Rows are joined as title=action with commas between them, for example "A=x,B=y"; no rows give
  // an empty string.
  for (const auto& r : rows) titles += (titles.empty() ? "" : ",") + r.title + "=" + r.action;
  // A missing label is written as "-", which keeps it apart from a label that is present but
  // empty.
  posts.push_back(fmt::format("search {}|{}|{}|{}|{}", typed, display, notice, label.value_or("-"), titles));
}
std::optional<view::words::HeaderDay> RecordingWindow::desk_header(const std::optional<records::DeskView>& view,
                                                                   bool connected, const view::LocalClock& clock) {
  // The member needs this-> because the parameter of the same name hides it. The time is noted
  // before the view is looked at, so updates without a view are timed too.
  if (this->clock) header_times.push_back(this->clock->now());
  shown.connected = connected;
  // Without a view only the connection flag changes. The last header text stays in shown, and
  // nullopt tells the caller that no header day was drawn.
  if (!view) {
    posts.push_back(fmt::format("connected {}", connected));
    return std::nullopt;
  }
  // The waiting count comes from the first department alone, or is 0 when there is none. A
  // connected, available agent with nobody waiting reads "true AVAILABLE 0".
  shown.header = fmt::format("{} {} {}", connected, view->agent.status,
                             view->departments.empty() ? 0 : view->departments[0].waiting);
  posts.push_back("header " + shown.header);
  return view::words::header_day(clock);
}
void RecordingWindow::empty_desk_header() {
  posts.push_back("empty header");
  shown.connected = false;
  shown.header.clear();
}
void RecordingWindow::raise() { posts.push_back("raise"); }

// Prefixes carry their trailing space: with("screen ") turns "screen idle" into "idle". Post order
// is kept.
std::vector<std::string> RecordingWindow::with(std::string_view prefix) const {
  std::vector<std::string> out;
  for (const auto& p : posts)
    if (p.starts_with(prefix)) out.push_back(p.substr(prefix.size()));
  return out;
}
std::optional<std::string> RecordingWindow::last(std::string_view prefix) const {
  auto all = with(prefix);
  if (all.empty()) return std::nullopt;
  return all.back();
}
// Hands over the posts and leaves the list empty, so a later look sees new posts only. What shown
// holds is not reset.
std::vector<std::string> RecordingWindow::take() { return std::exchange(posts, {}); }

// Rooms.

void RoomProbe::signal(const std::string& json, std::optional<std::string> sender) {
  // This only queues the packet. The desk reacts when the io_context next runs, so tests call
  // settle after it.
  events.push(room::DataReceived{std::vector<std::uint8_t>(json.begin(), json.end()), std::move(sender), std::nullopt});
}

namespace {

// The room shares its probe with FakeRooms, so the log and the closed flag can still be read after
// the desk has destroyed the room.
class ProbedRoom final : public DeskRoom {
 public:
  explicit ProbedRoom(std::shared_ptr<RoomProbe> probe) : probe_(std::move(probe)) {}
  Mailbox<room::RoomEvent> events() override { return probe_->events; }
  void set_muted(bool muted) override { probe_->log.push_back(fmt::format("muted {}", muted)); }
  Task<void> publish_dtmf(std::uint32_t code, std::string digit) override {
    // Logged before the failure queue is consulted, so a digit that fails to send still appears in
    // the log.
    probe_->log.push_back(fmt::format("dtmf {} {}", code, digit));
    if (!probe_->dtmf_failures.empty()) {
      auto e = probe_->dtmf_failures.front();
      probe_->dtmf_failures.pop_front();
      co_return e;
    }
    co_return Result<void>();
  }
  boost::asio::awaitable<void> close() override {
    probe_->log.push_back("closed");
    probe_->closed = true;
    // Ending the mailbox tells a reader that no more events will come from this room.
    probe_->events.end();
    co_return;
  }

 private:
  std::shared_ptr<RoomProbe> probe_;
};

}  // namespace

Result<std::unique_ptr<DeskRoom>> FakeRooms::join(std::string kind, std::deque<AppError>& failures, std::string url,
                                                  std::string token) {
  // The attempt is recorded before a failure can return, so attempts counts failed joins as well.
  // It also has to read kind and url before they are moved from below.
  attempts.push_back(kind + " " + url);
  // One queued failure is used up per attempt. A failed join adds nothing to joined, so last still
  // returns the room joined before it, if there was one.
  if (!failures.empty()) {
    auto e = failures.front();
    failures.pop_front();
    return e;
  }
  auto probe = std::make_shared<RoomProbe>();
  probe->kind = std::move(kind), probe->url = std::move(url), probe->token = std::move(token);
  joined.push_back(probe);
  return std::unique_ptr<DeskRoom>(std::make_unique<ProbedRoom>(probe));
}

Task<std::unique_ptr<DeskRoom>> FakeRooms::join_lobby(std::string url, std::string token) {
  co_return join("lobby", lobby_failures, std::move(url), std::move(token));
}

Task<std::unique_ptr<DeskRoom>> FakeRooms::join_call(std::string url, std::string token) {
  co_return join("call", call_failures, std::move(url), std::move(token));
}

std::shared_ptr<RoomProbe> FakeRooms::last(std::string_view kind) const {
  // Searches from the newest join backwards, so after a rejoin the latest room of that kind wins.
  // A closed room is still found; nullptr means none of that kind was ever joined.
  for (auto it = joined.rbegin(); it != joined.rend(); ++it)
    if ((*it)->kind == kind) return *it;
  return nullptr;
}

// Scripted engine.

boost::asio::awaitable<std::optional<AppError>> ScriptedEngine::answer(std::string key, std::string body) {
  // Recorded before the delay, so count already sees a request that is still waiting for its
  // answer. The body goes into the record but not into the key, so one script entry covers a path
  // whatever is sent to it.
  requests.push_back(body.empty() ? key : key + " " + body);
  request_times.push_back(clock->now());
  // The wait ends only when the driven clock is moved on. A delay stays in force for later
  // requests with the same key until the test removes it.
  if (auto d = delays.find(key); d != delays.end()) co_await clock->sleep_for(d->second);
  // Looked up after the delay, so a failure scripted during the wait still applies. A used-up key
  // keeps its empty queue in the map, hence the check before front.
  if (auto f = failures.find(key); f != failures.end() && !f->second.empty()) {
    auto e = f->second.front();
    f->second.pop_front();
    co_return e;
  }
  co_return std::nullopt;
}

namespace {
records::RoomToken grant_for(const std::string& room) { return {"ws://127.0.0.1:7880", room, "token-" + room}; }
}  // namespace

Task<records::RoomToken> ScriptedEngine::lobby_token() {
  if (auto e = co_await answer("POST /v1/agent/lobby-token")) co_return *e;
  co_return grant ? grant("lobby-dev-1") : grant_for("lobby-dev-1");
}
Task<records::RoomToken> ScriptedEngine::call_grant(std::string call_id, std::string action) {
  // The key includes the call and the action, so accepting c-1 is scripted as "POST
  // /v1/agent/calls/c-1/accept" and does not affect other calls.
  if (auto e = co_await answer("POST " + http::call_path(call_id, action))) co_return *e;
  co_return grant ? grant("call-" + call_id) : grant_for("call-" + call_id);
}
Task<void> ScriptedEngine::call_action(std::string call_id, std::string action) {
  if (auto e = co_await answer("POST " + http::call_path(call_id, action))) co_return *e;
  co_return Result<void>();
}
Task<void> ScriptedEngine::decline(std::string call_id, std::string reason) {
  const auto body = records::compact_json(nlohmann::json{{"reason", reason}});
  if (auto e = co_await answer("POST " + http::call_path(call_id, "decline"), body)) co_return *e;
  co_return Result<void>();
}
Task<void> ScriptedEngine::set_available() {
  if (auto e = co_await answer("POST /v1/agent/available")) co_return *e;
  co_return Result<void>();
}
Task<void> ScriptedEngine::end_shift() {
  if (auto e = co_await answer("DELETE /v1/agent/shift")) co_return *e;
  co_return Result<void>();
}
Task<void> ScriptedEngine::forget_device() {
  if (auto e = co_await answer("DELETE /v1/agent/device")) co_return *e;
  co_return Result<void>();
}
Task<void> ScriptedEngine::dial(std::string line_id, std::string to) {
  const auto body = records::compact_json(nlohmann::json{{"numberId", line_id}, {"to", to}});
  if (auto e = co_await answer("POST /v1/agent/calls", body)) co_return *e;
  co_return Result<void>();
}
Task<records::DeskView> ScriptedEngine::desk_view() {
  if (auto e = co_await answer("GET /v1/agent/me")) co_return *e;
  // A scripted failure comes first; an unset view is a separate case, an answer that arrived
  // without data.
  if (!view) co_return error_from_static_text("desk: answer had no data");
  co_return *view;
}
Task<std::optional<std::vector<records::Found>>> ScriptedEngine::search(std::string text) {
  if (auto e = co_await answer("GET " + http::search_path(text))) co_return *e;
  // The optional is always filled on success, so an empty found means a search with no hits rather
  // than a missing answer.
  co_return std::optional<std::vector<records::Found>>(found);
}

void ScriptedEngine::fail(const std::string& key, AppError error, int times) {
  // Failures are appended after those already queued and used in that order, one per request. Once
  // they run out, the key succeeds again.
  for (int i = 0; i < times; ++i) failures[key].push_back(error);
}
int ScriptedEngine::count(std::string_view request) const {
  return static_cast<int>(std::count_if(requests.begin(), requests.end(), [&](const std::string& r) {
    // The added space admits a recorded body but not a longer path: "POST /v1/agent/calls" counts
    // dials with their JSON, yet not "POST /v1/agent/calls/call-70/call-back".
    return r == request || r.starts_with(std::string(request) + " ");
  }));
}

// Counting engine.

namespace {
// Holds a reference to the counter, so it must not outlive the engine. The destructor lowers the
// count on a normal return, on an exception and when a suspended frame is dropped.
struct InFlight {
  explicit InFlight(int& n) : n(n) { ++n; }
  ~InFlight() { --n; }
  int& n;
};
}  // namespace

Task<records::RoomToken> CountingEngine::lobby_token() {
  // Lives in the coroutine frame across the co_await, so the request counts as in flight until the
  // inner engine has answered. The methods below rely on the same.
  InFlight f(in_flight);
  co_return co_await inner_->lobby_token();
}
Task<records::RoomToken> CountingEngine::call_grant(std::string call_id, std::string action) {
  InFlight f(in_flight);
  co_return co_await inner_->call_grant(std::move(call_id), std::move(action));
}
Task<void> CountingEngine::call_action(std::string call_id, std::string action) {
  InFlight f(in_flight);
  co_return co_await inner_->call_action(std::move(call_id), std::move(action));
}
Task<void> CountingEngine::decline(std::string call_id, std::string reason) {
  InFlight f(in_flight);
  co_return co_await inner_->decline(std::move(call_id), std::move(reason));
}
Task<void> CountingEngine::set_available() {
  InFlight f(in_flight);
  co_return co_await inner_->set_available();
}
Task<void> CountingEngine::end_shift() {
  InFlight f(in_flight);
  co_return co_await inner_->end_shift();
}
Task<void> CountingEngine::forget_device() {
  InFlight f(in_flight);
  co_return co_await inner_->forget_device();
}
Task<void> CountingEngine::dial(std::string line_id, std::string to) {
  InFlight f(in_flight);
  co_return co_await inner_->dial(std::move(line_id), std::move(to));
}
Task<records::DeskView> CountingEngine::desk_view() {
  InFlight f(in_flight);
  co_return co_await inner_->desk_view();
}
Task<std::optional<std::vector<records::Found>>> CountingEngine::search(std::string text) {
  InFlight f(in_flight);
  co_return co_await inner_->search(std::move(text));
}

// The run.

DeskRun::DeskRun()
    : clock(std::make_shared<talvenne::test::ManualClock>()), engine(std::make_shared<ScriptedEngine>()) {
  // The engine reads its clock on every request, so it must be set before start. Sharing the run's
  // clock is what lets pass end a scripted delay.
  engine->clock = clock;
  engine->view = sample_view();
  window->clock = clock;
}

// Here engine stays null; requests go through counted, and settle waits on its count.
DeskRun::DeskRun(std::shared_ptr<EnginePort> port)
    : clock(std::make_shared<talvenne::test::ManualClock>()),
      counted(std::make_shared<CountingEngine>(std::move(port))) {
  window->clock = clock;
}

// Members are destroyed in reverse order: io is declared after the clock, engines, window, rooms
// and commands, so the frames it drops go while those still exist.
DeskRun::~DeskRun() {
  // Stops a run still going by dropping its frames with the io_context.
  commands.end();
}

void DeskRun::start() {
  DeskServices services;
  // The scripted engine answers on the driven clock; only real requests are waited for.
  services.engine = counted ? std::shared_ptr<EnginePort>(counted) : std::shared_ptr<EnginePort>(engine);
  services.window = window;
  services.rooms = other_rooms ? other_rooms : std::shared_ptr<RoomJoiner>(rooms);
  services.clock = clock;
  // Wall time comes from the driven clock and is read as UTC, so times in the texts do not depend
  // on the machine's zone.
  services.local_clock = view::LocalClock{
      [c = clock] { return std::chrono::time_point_cast<std::chrono::microseconds>(c->wall_now()); }, QTimeZone::utc()};
  services.ringer_launcher = [this](ringer::KeepRinging flag, ringer::RingPattern pattern) {
    // The flag is copied into the record before it is moved to the thread, so ringing can read it
    // whether or not sound is on.
    rings.push_back({flag, pattern});
    if (sound) ringer::launch_ringer_thread(std::move(flag), pattern);
  };
  services.scan_start = scan_start;
  // The completion handler stores the end of the run, which is what ended and outcome read. A
  // thrown exception fails the test and leaves end_ empty, so the run does not count as ended.
  boost::asio::co_spawn(io, run_desk(DeskState(std::move(services), commands)),
                        [this](std::exception_ptr e, DeskEnd end) {
                          if (e)
                            ADD_FAILURE() << "run_desk threw";
                          else
                            end_.emplace(std::move(end));
                        });
  // co_spawn only queues the coroutine; this runs it up to its first waits.
  settle();
}

void DeskRun::settle() {
  for (;;) {
    // An io_context that ran out of work stays stopped and would run nothing more, so it is
    // restarted before each poll.
    io.restart();
    const auto ran = io.poll();
    // A handler may have made others ready, so polling repeats until a pass runs none. Waits on
    // the driven clock do not count as ready.
    if (ran > 0) continue;
    if (!counted || counted->in_flight == 0) return;
    io.restart();
    // Real requests need real time: give them a short slice, then poll again until none is in
    // flight.
    io.run_for(2ms);
  }
}

void DeskRun::pass(Clock::duration total, Clock::duration step) {
  for (Clock::duration gone{}; gone < total; gone += step) {
    // The last step is cut to what remains: 1s in steps of 300ms advances 300, 300, 300 and 100ms.
    // Settling after each step lets timers set along the way come due within the same pass.
    clock->advance(std::min(step, total - gone));
    settle();
  }
}

void DeskRun::command(Command command) {
  commands.push(std::move(command));
  settle();
}

void DeskRun::close_commands() {
  commands.end();
  settle();
}

bool DeskRun::run_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  // Measured in real time and stretched by the test build's factor; the driven clock does not move
  // here.
  const auto end = std::chrono::steady_clock::now() + limit * talvenne::test::real_time_stretch;
  // The condition is tested before the deadline, so a result reached in the last slice still
  // counts.
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    io.restart();
    io.run_for(5ms);
  }
  return true;
}

DeskOutcome DeskRun::outcome() const {
  EXPECT_TRUE(end_.has_value());
  // Asking too early fails the test above; the fallback value only avoids reading an empty
  // optional.
  return end_ ? end_->outcome : DeskOutcome::ChannelClosed;
}

RoomProbe& DeskRun::lobby() {
  auto probe = rooms->last("lobby");
  // Throwing ends the test with a clear message instead of dereferencing null. The returned
  // reference points into a probe that rooms keeps in joined.
  if (!probe) throw std::runtime_error("no lobby joined");
  return *probe;
}

RoomProbe& DeskRun::call_room() {
  auto probe = rooms->last("call");
  if (!probe) throw std::runtime_error("no call room joined");
  return *probe;
}

std::vector<std::string> DeskRun::notes() const {
  std::vector<std::string> out;
  // Each notes post lists the newest note first, one per line, so the first line of each post
  // gives the full history: "a" and then "b\na" yield a, b. A post without a line break is taken
  // whole.
  for (auto& joined : window->with("notes ")) out.push_back(joined.substr(0, joined.find('\n')));
  return out;
}

records::DeskView sample_view(std::int64_t waiting) {
  records::DeskView view;
  view.agent = {"Ada Lovelace", "AVAILABLE", true};
  view.business = "Northwind Care";
  view.lines = {{"line-1", "+441632960000", "Main"}};
  records::Department sales;
  sales.id = "dep-1";
  sales.name = "Sales";
  sales.waiting = waiting;
  // The callers match the waiting count: sample_view(2) gives w-1 at position 1 and w-2 at
  // position 2, both without a name. Zero gives an empty list.
  for (std::int64_t i = 0; i < waiting; ++i)
    sales.callers.push_back({fmt::format("w-{}", i + 1), i + 1, "+441632960123", std::nullopt, {}});
  sales.team = std::vector<records::Mate>{{"m-1", "Alan Turing", "BUSY", true}};
  view.departments = {sales};
  return view;
}

}  // namespace talvenne::desk::test
