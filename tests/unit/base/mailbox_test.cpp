// The mailbox and the driven clock: order across threads, the end, waiting on several, and races
// that lose without taking anything.
#include <gtest/gtest.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>

#include <string>
#include <thread>
#include <vector>

#include "base/mailbox.h"
#include "manual_clock.h"
#include "run_coroutine.h"

namespace talvenne {
namespace {

using namespace boost::asio::experimental::awaitable_operators;
using namespace std::chrono_literals;
namespace asio = boost::asio;

// Copies of a mailbox share one queue, which is how the producer threads and the consumer meet.
// Values from different producers may mix freely, but those of one producer must arrive in the
// order pushed.
TEST(Mailbox, KeepsEachProducersOrderAndEndsAfterDraining) {
  asio::io_context io;
  Mailbox<std::pair<int, int>> box;
  std::vector<std::thread> producers;
  for (int p = 0; p < 4; ++p)
    producers.emplace_back([box, p] {
      for (int i = 0; i < 500; ++i) box.push({p, i});
    });
  auto consume = [&]() -> asio::awaitable<std::vector<int>> {
    std::vector<int> last(4, -1);
    int count = 0;
    // Gives nothing once the mailbox has ended and is empty, which ends the loop.
    while (auto v = co_await box.next()) {
      EXPECT_EQ(v->second, last[v->first] + 1);
      last[v->first] = v->second;
      // Four producers with 500 values each make 2000, so the end comes after the last value.
      if (++count == 2000) box.end();
    }
    co_return last;
  };
  auto last = test::run_coroutine(io, consume());
  for (auto& t : producers) t.join();
  EXPECT_EQ(last, std::vector<int>(4, 499));
  // A push after the end is dropped; otherwise the mailbox would hold a value and not be finished.
  box.push({0, 0});
  EXPECT_TRUE(box.finished());
}

TEST(Mailbox, WaitAnyWakesForTheFirstValueOrEnd) {
  asio::io_context io;
  Mailbox<int> a;
  Mailbox<std::string> b;
  std::thread later([b] {
    std::this_thread::sleep_for(5ms);
    b.push("x");
  });
  // Waiting takes nothing: the value that woke it is still in b afterwards.
  test::run_coroutine(io, wait_any(a, b));
  later.join();
  EXPECT_FALSE(a.try_next());
  EXPECT_EQ(b.try_next(), "x");
  a.end();
  // An ended mailbox counts as ready although it has no value, and b is still open.
  test::run_coroutine(io, wait_any(a, b));
  EXPECT_TRUE(a.finished());
}

// The losing side of the race is cancelled. A cancelled next() must not stay behind as a waiter,
// or it would swallow the 7 pushed later.
TEST(Mailbox, NextThatLosesARaceTakesNothing) {
  asio::io_context io;
  test::ManualClock clock;
  Mailbox<int> box;
  auto race = [&]() -> asio::awaitable<std::size_t> {
    auto winner = co_await (box.next() || clock.sleep_for(2s));
    co_return winner.index();
  };
  bool done = false;
  // Neither 0 nor 1, so it cannot pass for a winner.
  std::size_t index = 9;
  asio::co_spawn(io, race(), [&](std::exception_ptr, std::size_t i) {
    index = i;
    done = true;
  });
  io.poll();
  EXPECT_EQ(clock.sleepers(), 1u);
  clock.advance(1999ms);
  // At 1999 of 2000 milliseconds the sleeper must still wait.
  io.poll();
  EXPECT_FALSE(done);
  clock.advance(1ms);
  io.poll();
  ASSERT_TRUE(done);
  EXPECT_EQ(index, 1u);
  box.push(7);
  EXPECT_EQ(box.try_next(), 7);
}

// The three-second sleeper starts before the one-second one, so the order seen comes from the
// deadlines. A negative wait ends without any advance.
TEST(ManualClock, WakesSleepersInDeadlineOrderAndPastDeadlinesAtOnce) {
  asio::io_context io;
  test::ManualClock clock;
  std::vector<int> woke;
  auto sleeper = [&](int id, std::chrono::milliseconds d) -> asio::awaitable<void> {
    co_await clock.sleep_for(d);
    woke.push_back(id);
  };
  asio::co_spawn(io, sleeper(3, 3000ms), asio::detached);
  asio::co_spawn(io, sleeper(1, 1000ms), asio::detached);
  asio::co_spawn(io, sleeper(0, -5ms), asio::detached);
  io.poll();
  EXPECT_EQ(woke, std::vector<int>({0}));
  auto wall = clock.wall_now();
  clock.advance(5s);
  io.poll();
  EXPECT_EQ(woke, std::vector<int>({0, 1, 3}));
  EXPECT_EQ(clock.wall_now() - wall, 5s);
}

// Destroying the context destroys the suspended coroutine, which must take its sleeper off the
// clock.
TEST(ManualClock, OutlivesAnIoContextThatDroppedItsSleeper) {
  test::ManualClock clock;
  {
    asio::io_context io;
    asio::co_spawn(io, clock.sleep_for(1s), asio::detached);
    io.poll();
    EXPECT_EQ(clock.sleepers(), 1u);
  }
  // The sleeper went with its frame; nothing may be woken on the context that is gone.
  EXPECT_EQ(clock.sleepers(), 0u);
  clock.advance(2s);
}

}  // namespace
}  // namespace talvenne
