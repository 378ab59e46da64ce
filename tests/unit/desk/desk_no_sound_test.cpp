// The desk on a computer with no sound server at all: this binary runs with PULSE_SERVER naming
// a socket nobody listens on, and the desk's rings start the ringer's real threads.
#include <gtest/gtest.h>

#include "desk_harness.h"
#include "log_lines.h"

namespace talvenne::desk::test {
namespace {

using talvenne::test::LogLines;

TEST(DeskWithoutSoundServer, EachRingIsOneWarnLineAndTheCallsGoOn) {
  LogLines log(log::ringer_target);
  DeskRun run;
  run.sound = true;
  run.start();
  auto warned = [&] { return log.lines_with("no ring sound: ").size(); };
  // The ringer's threads run on the real clock: give each one time to warn, then a few of its
  // 100 ms steps in which it must not warn again.
  auto rings_silently = [&](std::size_t rings) {
    EXPECT_EQ(run.rings.size(), rings);
    EXPECT_TRUE(run.run_until([&] { return warned() >= rings; }, 10s)) << rings;
    run.run_until([] { return false; }, 350ms);
    EXPECT_EQ(warned(), rings);
    EXPECT_TRUE(run.ringing()) << "the desk holds the ring until it stops it";
  };

  run.lobby().signal(R"({"type":"ring","callId":"c-1","from":"+441632960123"})");
  run.settle();
  EXPECT_EQ(run.window->posts.back(), "ringing +441 632 960 123||||");
  rings_silently(1);
  // A second ring while one rings replaces the call, not the ringer.
  run.lobby().signal(R"({"type":"ring","callId":"c-2","from":"+441632960456"})");
  run.settle();
  EXPECT_EQ(run.window->posts.back(), "ringing +441 632 960 456||||");
  rings_silently(1);
  run.command(Decline{""});
  EXPECT_FALSE(run.ringing());
  EXPECT_EQ(run.window->last("screen "), "idle");

  run.lobby().signal(R"({"type":"ring","callId":"c-3","from":"+441632960789"})");
  run.settle();
  rings_silently(2);
  run.command(Accept{});
  EXPECT_FALSE(run.ringing());
  EXPECT_EQ(run.window->last("in-call "), "+441 632 960 789|answered");
  run.command(HangUp{});

  // The ringback of an outgoing call is a ring like any other.
  run.lobby().signal(R"({"type":"outgoing","callId":"o-1","to":"+441632960999"})");
  run.settle();
  EXPECT_EQ(run.window->last("in-call "), "+441 632 960 999|unanswered");
  rings_silently(3);
  EXPECT_EQ(run.rings.back().pattern.frequency, ringer::ringback_tone.frequency);
  run.lobby().signal(R"({"type":"call_answered","callId":"o-1"})");
  run.settle();
  EXPECT_FALSE(run.ringing());
  EXPECT_EQ(run.window->last("screen "), "in-call");

  for (const auto& line : log.lines_with("no ring sound: ")) EXPECT_NE(line.find("[warning]"), std::string::npos);
  EXPECT_FALSE(run.ended());
}

}  // namespace
}  // namespace talvenne::desk::test
