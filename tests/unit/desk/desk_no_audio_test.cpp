// The desk's call rooms through the real room client on a computer without audio elements: this
// binary runs with GStreamer's plugin path naming an empty folder, so no microphone opens and
// every call-room join fails before it reaches any server. The lobby stays the test's own.
#include <gtest/gtest.h>

#include "desk_harness.h"

namespace talvenne::desk::test {
namespace {

using Strings = std::vector<std::string>;

// The lobby from the fakes, the call rooms from the room client; keeps each error a call-room
// join hands the desk.
class RealCallRooms final : public RoomJoiner {
 public:
  RealCallRooms(std::shared_ptr<RoomJoiner> lobby, std::shared_ptr<RoomJoiner> calls)
      : lobby_(std::move(lobby)), calls_(std::move(calls)) {}
  std::vector<AppError> call_failures;

  Task<std::unique_ptr<DeskRoom>> join_lobby(std::string url, std::string token) override {
    co_return co_await lobby_->join_lobby(std::move(url), std::move(token));
  }
  Task<std::unique_ptr<DeskRoom>> join_call(std::string url, std::string token) override {
    auto joined = co_await calls_->join_call(std::move(url), std::move(token));
    if (!joined) call_failures.push_back(joined.error());
    co_return joined;
  }

 private:
  std::shared_ptr<RoomJoiner> lobby_, calls_;
};

TEST(DeskWithoutAudioElements, ACallRoomsMissingMicrophoneReachesTheDeskAsACallRoomError) {
  const std::string words = "no audio device: the microphone could not be opened";
  struct Case {
    const char* name;
    std::function<void(DeskRun&)> act;
    std::string hang_up;
    Strings notes;
  };
  const Case table[] = {
      {"accept",
       [](DeskRun& run) {
         run.lobby().signal(R"({"type":"ring","callId":"c-1","from":"+441632960123"})");
         run.settle();
         run.command(Accept{});
       },
       "POST /v1/agent/calls/c-1/hangup",
       {"ring +441632960123", "error: " + words}},
      {"take", [](DeskRun& run) { run.command(Take{"w-1"}); }, "POST /v1/agent/calls/w-1/hangup", {"error: " + words}},
      {"outgoing",
       [](DeskRun& run) {
         run.lobby().signal(R"({"type":"outgoing","callId":"o-1","to":"+441632960999"})");
         run.settle();
       },
       "POST /v1/agent/calls/o-1/hangup",
       {"calling +441 632 960 999", "can't join the call: " + words}},
  };
  for (const auto& c : table) {
    DeskRun run;
    auto rooms = std::make_shared<RealCallRooms>(run.rooms, make_room_joiner(run.io.get_executor(), run.clock));
    run.other_rooms = rooms;
    run.start();
    const auto noted_before = run.notes().size();
    c.act(run);

    ASSERT_EQ(rooms->call_failures.size(), 1u) << c.name;
    const AppError& failure = rooms->call_failures.front();
    EXPECT_EQ(failure.kind(), ErrorKind::CallRoom) << c.name << ": " << failure;
    EXPECT_EQ(failure.joined(), words) << c.name;
    const auto notes = run.notes();
    EXPECT_EQ(Strings(notes.begin() + static_cast<std::ptrdiff_t>(noted_before), notes.end()), c.notes) << c.name;
    EXPECT_EQ(run.engine->requests.back(), c.hang_up) << c.name;
    EXPECT_EQ(run.window->last("screen "), "idle") << c.name;
    EXPECT_FALSE(run.ringing()) << c.name;
  }
}

}  // namespace
}  // namespace talvenne::desk::test
