// Parts of the room client that need no media server: deadlines raced on a driven clock, the
// join deadline, the reconnect task group, and the codec count of the self-test.
#include <gtest/gtest.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "base/mailbox.h"
#include "manual_clock.h"
#include "room/deadline.h"
#include "room/gate.h"
#include "room/media_runtime.h"
#include "room/room.h"
#include "room/task_group.h"

namespace talvenne::room {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using Value = Result<int, RoomError>;

// Takes one value from the mailbox; an abort makes it finish at once with an error.
asio::awaitable<Value> take(Mailbox<Value> box) {
  auto value = co_await box.next();
  if (!value) co_return closed_error();
  co_return std::move(*value);
}

// Runs `within` to its end while `step` makes things happen; returns what it gave.
struct Race {
  asio::io_context io;
  test::ManualClock clock;
  Mailbox<Value> box;
  std::optional<std::optional<Value>> outcome;
  int aborts = 0;

  void start(bool with_abort) {
    std::function<void()> abort;
    if (with_abort)
      abort = [this] {
        ++aborts;
        box.push(closed_error());
      };
    asio::co_spawn(io, within(clock, clock.now() + 20s, take(box), abort),
                   [this](std::exception_ptr e, std::optional<Value> v) {
                     ASSERT_FALSE(e);
                     outcome = std::move(v);
                   });
    io.poll();
    ASSERT_FALSE(outcome);
  }
  void settle() {
    io.restart();
    io.poll();
    ASSERT_TRUE(outcome);
  }
};

TEST(Deadline, TheOperationAndTheDeadlineInOneStep) {
  // Both happen within one step, nothing running between them. A value the operation took is
  // never lost: either the operation returns it, or it lost the race before taking it.
  struct Case {
    const char* name;
    bool abortable;
    bool value_first;
    bool kept;
    int aborts;
  };
  const Case cases[] = {
      {"value then deadline", false, true, true, 0},
      {"value then deadline, abortable", true, true, true, 0},
      {"deadline then value", false, false, false, 0},
      // The abort comes after the operation already had its value: its success stands.
      {"deadline then value, abortable", true, false, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Race race;
    race.start(c.abortable);
    auto value = [&] { race.box.push(Value(7)); };
    auto deadline = [&] { race.clock.advance(20s); };
    if (c.value_first) {
      value();
      deadline();
    } else {
      deadline();
      value();
    }
    race.settle();
    ASSERT_EQ(race.outcome->has_value(), c.kept);
    EXPECT_EQ(race.aborts, c.aborts);
    if (c.kept) {
      EXPECT_EQ(***race.outcome, 7);
    } else {
      // A lost race takes nothing: the value is still there for the next reader.
      auto left = race.box.try_next();
      ASSERT_TRUE(left);
      EXPECT_EQ(**left, 7);
    }
    EXPECT_EQ(race.clock.sleepers(), 0u);
  }
}

TEST(Deadline, ErrorsBeforeTheDeadlineAndTheDeadlineAlone) {
  {
    Race race;
    race.start(true);
    race.box.push(Value(timeout_error("x")));
    race.settle();
    ASSERT_TRUE(*race.outcome);
    EXPECT_EQ((**race.outcome).error().kind, RoomErrorKind::Timeout);
    EXPECT_EQ(race.aborts, 0);
  }
  {
    Race race;
    race.start(true);
    race.clock.advance(19s);
    race.io.poll();
    EXPECT_FALSE(race.outcome);
    race.clock.advance(1s);
    race.settle();
    EXPECT_FALSE(*race.outcome);
    EXPECT_EQ(race.aborts, 1);
  }
}

TEST(Deadline, AGateWaitIsCancelledByTheDeadlineAndStillOpensLater) {
  asio::io_context io;
  test::ManualClock clock;
  Gate gate(io.get_executor());
  std::optional<std::optional<Result<void, RoomError>>> outcome;
  asio::co_spawn(io, within(clock, clock.now() + 5s, gate.wait()),
                 [&](std::exception_ptr e, std::optional<Result<void, RoomError>> v) {
                   ASSERT_FALSE(e);
                   outcome = std::move(v);
                 });
  io.poll();
  clock.advance(5s);
  io.restart();
  io.poll();
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(*outcome);
  gate.open();
  EXPECT_TRUE(gate.is_open());
}

// Sleeps an hour on the clock; counts being cancelled.
asio::awaitable<void> sleep_long(test::ManualClock& clock, int& cancelled) {
  try {
    co_await clock.sleep_for(1h);
  } catch (const boost::system::system_error&) {
    ++cancelled;
    throw;
  }
}
// Finishes at once, spawning a long sleeper as its last act: as a loss that comes while a
// reconnect that just succeeded is on its way out.
asio::awaitable<void> finish_spawning(TaskGroup& tasks, test::ManualClock& clock, int& cancelled) {
  co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
  tasks.spawn(sleep_long(clock, cancelled));
}
asio::awaitable<void> wait_idle(TaskGroup& tasks, bool& idle) {
  co_await tasks.idle();
  idle = true;
}

TEST(TaskGroup, ATaskSpawnedAsAnotherEndsIsStillCancelledAndAwaited) {
  asio::io_context io;
  auto strand = asio::make_strand(io);
  test::ManualClock clock;
  TaskGroup tasks(strand);
  int cancelled = 0;
  tasks.spawn(finish_spawning(tasks, clock, cancelled));
  tasks.spawn(sleep_long(clock, cancelled));
  io.restart();
  io.poll();
  EXPECT_EQ(tasks.running(), 2u);
  EXPECT_EQ(clock.sleepers(), 2u);
  bool idle = false;
  asio::co_spawn(strand, wait_idle(tasks, idle), asio::detached);
  io.restart();
  io.poll();
  EXPECT_FALSE(idle);
  // Both sleepers are cancelled, the one the finished task left behind too, and the wait ends
  // only once both are gone.
  tasks.cancel();
  io.restart();
  io.poll();
  EXPECT_EQ(cancelled, 2);
  EXPECT_TRUE(idle);
  EXPECT_EQ(tasks.running(), 0u);
  EXPECT_EQ(clock.sleepers(), 0u);
  // Nothing runs: cancelling does nothing and the wait is over at once.
  tasks.cancel();
  idle = false;
  asio::co_spawn(strand, wait_idle(tasks, idle), asio::detached);
  io.restart();
  io.poll();
  EXPECT_TRUE(idle);
}

// Accepts connections and never says a word.
struct SilentServer {
  explicit SilentServer(asio::io_context& io) : acceptor(io, {asio::ip::make_address("127.0.0.1"), 0}), socket(io) {
    acceptor.async_accept(socket, [](boost::system::error_code) {});
  }
  std::string url() const { return "ws://127.0.0.1:" + std::to_string(acceptor.local_endpoint().port()); }
  asio::ip::tcp::acceptor acceptor;
  asio::ip::tcp::socket socket;
};

// co_spawn hands out default-made values, which a Result has not: the result goes to `out`.
asio::awaitable<void> connect_into(asio::any_io_executor ex, std::string url, RoomOptions options,
                                   std::optional<Result<Connection, RoomError>>& out) {
  out.emplace(co_await connect(ex, url, "token", options));
}

TEST(RoomJoinDeadline, AServerThatNeverAnswersTimesOutOnTheClock) {
  asio::io_context io;
  SilentServer server(io);
  auto clock = std::make_shared<test::ManualClock>();
  RoomOptions options;
  options.clock = clock;
  options.join_timeout = 20s;
  std::optional<Result<Connection, RoomError>> result;
  asio::co_spawn(io, connect_into(io.get_executor(), server.url(), options, result),
                 [](std::exception_ptr e) { ASSERT_FALSE(e); });
  // Read the upgrade request: the join is then waiting for the answer that never comes.
  std::string request;
  char bytes[4096];
  while (request.find("\r\n\r\n") == std::string::npos) {
    io.run_one();
    boost::system::error_code ec;
    if (server.socket.is_open() && server.socket.available(ec) > 0)
      request.append(bytes, server.socket.read_some(asio::buffer(bytes), ec));
  }
  io.poll();
  EXPECT_FALSE(result);
  clock->advance(20s);
  while (!result) io.run_one();
  ASSERT_FALSE(*result);
  EXPECT_EQ(result->error().kind, RoomErrorKind::Timeout);
  EXPECT_EQ(result->error().message, "joining the room: connection timed out");
  // The connection was let go: after the upgrade request, the stream ends.
  boost::system::error_code ec;
  while (!ec) server.socket.read_some(asio::buffer(bytes), ec);
  EXPECT_TRUE(ec == asio::error::eof || ec == asio::error::connection_reset) << ec.message();
  // What the server is told: our SDK, protocol 15, auto-subscribe, and the token both ways.
  EXPECT_EQ(request.rfind("GET /rtc?access_token=token&auto_subscribe=0&sdk=cpp&version=", 0), 0u) << request;
  EXPECT_NE(request.find("&protocol=15&"), std::string::npos);
  EXPECT_NE(request.find("\r\nAuthorization: Bearer token\r\n"), std::string::npos);
  EXPECT_NE(request.find("\r\nUpgrade: websocket\r\n"), std::string::npos);
  EXPECT_EQ(clock->sleepers(), 0u);
}

TEST(MediaEngine, CanSendOpusAtLeast) { EXPECT_GE(sendable_audio_codec_count(), 1); }

}  // namespace
}  // namespace talvenne::room
