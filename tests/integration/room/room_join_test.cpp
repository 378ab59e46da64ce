// Joining and leaving the media stand-in, refused tokens, data and participants, and closing
// while the room reconnects.
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <future>
#include <thread>

#include "log_lines.h"
#include "manual_clock.h"
#include "room_fixture.h"

namespace talvenne::test {
namespace {

using room::RoomErrorKind;

class RoomJoin : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server = new MediaServer(); }
  static void TearDownTestSuite() { delete server; }
  static MediaServer* server;
  Loop loop;
};
MediaServer* RoomJoin::server = nullptr;

Json participants(MediaServer& server, const std::string& room) {
  return server.control("GET", "/rooms/" + room + "/participants")["participants"];
}

TEST_F(RoomJoin, JoinsAndClosesWithALeave) {
  auto client = join_room(loop, *server, "agent-1", "join-close");
  ASSERT_TRUE(client);
  EXPECT_EQ(client->room().local_identity(), "agent-1");
  EXPECT_EQ(client->room().name(), "join-close");
  auto joined = participants(*server, "join-close");
  ASSERT_EQ(joined.size(), 1u);
  EXPECT_EQ(joined[0]["identity"], "agent-1");
  // What the server saw of the join: it took the token (from the header) and our parameters.
  auto joins = server->control("GET", "/rooms/join-close/log?type=join")["entries"];
  ASSERT_EQ(joins.size(), 1u);
  EXPECT_EQ(joins[0]["sid"], joined[0]["sid"]);
  EXPECT_EQ(joins[0]["identity"], "agent-1");
  EXPECT_EQ(joins[0]["token_from"], "header");
  const Json& query = joins[0]["query"];
  EXPECT_EQ(query.value("protocol", ""), "15");
  EXPECT_EQ(query.value("sdk", ""), "cpp");
  // Audio is asked for track by track: nothing else is subscribed.
  EXPECT_EQ(query.value("auto_subscribe", ""), "0");
  EXPECT_FALSE(query.contains("access_token"));

  client->close();
  auto disconnected = client->wait<room::Disconnected>(5s);
  ASSERT_TRUE(disconnected);
  EXPECT_EQ(disconnected->reason, "ClientInitiated");
  EXPECT_TRUE(client->wait_ended());
  // The server has let us go, told by our leave.
  bool gone = false;
  for (int i = 0; i < 100 && !gone; ++i, loop.spin(20ms)) gone = participants(*server, "join-close").empty();
  EXPECT_TRUE(gone);
  auto leaves = server->control("GET", "/rooms/join-close/log?type=leave")["entries"];
  ASSERT_EQ(leaves.size(), 1u);
  EXPECT_EQ(leaves[0]["reason"], "CLIENT_INITIATED");
}

TEST_F(RoomJoin, ARoomLetGoWithoutClosingStillTellsTheServer) {
  auto client = join_room(loop, *server, "agent-4", "let-go");
  ASSERT_TRUE(client);
  client->drop_room();
  EXPECT_TRUE(client->wait_ended());
  Json leaves;
  for (int i = 0; i < 150 && leaves.empty(); ++i, loop.spin(20ms))
    leaves = server->control("GET", "/rooms/let-go/log?type=leave")["entries"];
  ASSERT_EQ(leaves.size(), 1u);
  EXPECT_EQ(leaves[0]["identity"], "agent-4");
  EXPECT_EQ(leaves[0]["reason"], "CLIENT_INITIATED");
}

// The microphone track is its owner's and may outlive the room and the executor the room ran
// on: muting it then reaches nobody, and letting it go touches nothing of theirs.
TEST_F(RoomJoin, APublishedTrackOutlivesTheRoomAndItsExecutor) {
  auto device = room::AudioDevice::open();
  ASSERT_TRUE(device) << device.error().message;
  auto track = room::create_local_audio_track("microphone", *device);
  {
    Loop own;
    auto client = join_room(own, *server, "agent-5", "track-outlives");
    ASSERT_TRUE(client);
    auto published = own.run(client->room().publish_track(track, room::TrackSource::Microphone));
    ASSERT_TRUE(published) << published.error().message;
    client->close();
    ASSERT_TRUE(client->wait<room::Disconnected>(5s));
    EXPECT_TRUE(client->wait_ended());
  }
  track->set_muted(true);
  track->set_muted(false);
  EXPECT_FALSE(track->muted());
}

// A room whose every delay runs on a clock the test drives; reconnect attempts a second apart.
room::RoomOptions driven(const std::shared_ptr<ManualClock>& clock) {
  room::RoomOptions options;
  options.clock = clock;
  options.reconnect_delay = [](int attempt) -> std::optional<std::chrono::milliseconds> {
    if (attempt < 10) return 1s;
    return std::nullopt;
  };
  return options;
}

// A server keeps a participant for a resume only once it has seen its media connected.
bool active(Loop& loop, MediaServer& server, const std::string& room) {
  for (int i = 0; i < 250; ++i, loop.spin(20ms)) {
    const Json listed = participants(server, room);
    if (listed.size() == 1 && listed[0]["state"] == "active") return true;
  }
  return false;
}

TEST_F(RoomJoin, AClosedRoomLeavesNoReconnectBehind) {
  struct Case {
    const char* room;
    bool reconnected_once_first;  // the first loss was resumed, and the second came at once
  };
  for (const Case c : {Case{"close-waiting", false}, Case{"close-second-loss", true}}) {
    SCOPED_TRACE(c.room);
    auto clock = std::make_shared<ManualClock>();
    auto client = join_room(loop, *server, "agent", c.room, driven(clock));
    ASSERT_TRUE(client);
    ASSERT_TRUE(active(loop, *server, c.room));
    const std::string drop = std::string("/rooms/") + c.room + "/participants/agent/drop";
    auto resumes = [&] {
      return server->control("GET", std::string("/rooms/") + c.room + "/log?type=resume")["entries"].size();
    };
    server->control("POST", drop);
    ASSERT_TRUE(client->wait<room::Reconnecting>(10s));
    if (c.reconnected_once_first) {
      clock->advance(1s);
      ASSERT_TRUE(client->wait<room::Reconnected>(10s));
      ASSERT_EQ(resumes(), 1u);
      server->control("POST", drop);
      ASSERT_TRUE(client->wait<room::Reconnecting>(10s));
    }
    const auto resumed = resumes();
    // The reconnect now waits for its next attempt; closing ends it, and the close returns only
    // once it is gone.
    client->close();
    EXPECT_TRUE(client->wait<room::Disconnected>(1s));
    EXPECT_TRUE(client->ended());
    EXPECT_EQ(clock->sleepers(), 0u);
    clock->advance(5s);
    loop.spin(100ms);
    EXPECT_EQ(resumes(), resumed) << "a reconnect went on after the close";
  }
}

TEST_F(RoomJoin, AResumeCutAgainAtOnceIsResumedAgainAndTheCloseStillLeaves) {
  auto clock = std::make_shared<ManualClock>();
  auto client = join_room(loop, *server, "agent", "cut-resume", driven(clock));
  ASSERT_TRUE(client);
  ASSERT_TRUE(active(loop, *server, "cut-resume"));
  auto resumes = [&] { return server->control("GET", "/rooms/cut-resume/log?type=resume")["entries"].size(); };
  // The resume is cut right after the server's answer: a second loss as the reconnect ends.
  server->control("POST", "/rooms/cut-resume/participants/agent/drop", {{"cut_resume", true}});
  ASSERT_TRUE(client->wait<room::Reconnecting>(10s));
  for (int i = 0; i < 100 && resumes() < 2; ++i) {
    clock->advance(1s);
    loop.spin(30ms);
  }
  ASSERT_EQ(resumes(), 2u) << "the cut resume was taken for a live connection";
  // Back once or twice (the cut may come as the first reconnect ends or after it), then no more.
  ASSERT_TRUE(client->wait<room::Reconnected>(10s));
  while (client->wait<room::Reconnected>(300ms)) {
  }
  EXPECT_EQ(resumes(), 2u);
  // The resumed connection is the one the server hears: the close's leave arrives.
  client->close();
  EXPECT_TRUE(client->wait<room::Disconnected>(1s));
  EXPECT_TRUE(client->ended());
  EXPECT_EQ(clock->sleepers(), 0u);
  Json leaves;
  for (int i = 0; i < 100 && leaves.empty(); ++i, loop.spin(20ms))
    leaves = server->control("GET", "/rooms/cut-resume/log?type=leave")["entries"];
  ASSERT_EQ(leaves.size(), 1u);
  EXPECT_EQ(leaves[0]["reason"], "CLIENT_INITIATED");
}

TEST_F(RoomJoin, AResumeTheServerDeclinesIsAFullRejoinLoggedAsSuch) {
  auto clock = std::make_shared<ManualClock>();
  auto client = join_room(loop, *server, "agent", "no-resume", driven(clock));
  ASSERT_TRUE(client);
  ASSERT_TRUE(active(loop, *server, "no-resume"));
  LogLines log("livekit");
  // The room client logs at warn and above by default; the refusal is told at info.
  const auto level = log::logger("livekit")->level();
  log::logger("livekit")->set_level(spdlog::level::info);
  server->control("POST", "/rooms/no-resume/participants/agent/drop");
  ASSERT_TRUE(client->wait<room::Reconnecting>(10s));
  // The server forgets the participant: its answer to the resume is a leave asking for a new join.
  server->control("DELETE", "/rooms/no-resume");
  for (int i = 0; i < 100 && !client->wait<room::Reconnected>(30ms); ++i) clock->advance(1s);
  EXPECT_FALSE(log.lines_with("did not resume the session; it asks for a new join").empty());
  log::logger("livekit")->set_level(level);
  EXPECT_TRUE(log.lines_with("broke the protocol").empty());
  EXPECT_TRUE(log.lines_with("resume attempt 1 failed").empty());
  EXPECT_EQ(participants(*server, "no-resume").size(), 1u) << "joined again";
  client->close();
  EXPECT_TRUE(client->wait<room::Disconnected>(1s));
}

// Without a primary subscriber (a participant that may not subscribe) the server's data comes on
// the publisher: it is made and offered at the join, which waits for it to connect.
TEST_F(RoomJoin, WithoutAPrimarySubscriberThePublisherIsMadeAtTheJoinAndBringsTheData) {
  auto token = server->token("agent-6", "publisher-primary", {{"grant", {{"canSubscribe", false}}}});
  auto connected = loop.run(room::connect(loop.io().get_executor(), server->url(), token, room::RoomOptions{}));
  ASSERT_TRUE(connected) << connected.error().message;
  ClientRoom client(loop, std::move(*connected));
  server->control("POST", "/rooms/publisher-primary/data", {{"payload", "on the publisher"}});
  auto data = client.wait<room::DataReceived>(10s);
  ASSERT_TRUE(data);
  EXPECT_EQ(std::string(data->payload.begin(), data->payload.end()), "on the publisher");
}

TEST_F(RoomJoin, RefusedTokensAreClearErrors) {
  struct Case {
    const char* name;
    std::string token;
  };
  server->control("POST", "/rooms", {{"name", "refused"}});
  auto good = server->token("agent-2", "refused");
  auto bad_signature = good.substr(0, good.size() - 4) + (good.substr(good.size() - 4) == "AAAA" ? "BBBB" : "AAAA");
  const Case cases[] = {
      {"expired", server->token("agent-2", "refused", {{"ttl", -600}})},
      {"bad signature", bad_signature},
      {"no room join", server->token("agent-2", "refused", {{"grant", {{"roomJoin", false}}}})},
      {"not a token", "nonsense"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = loop.run(room::connect(loop.io().get_executor(), server->url(), c.token, room::RoomOptions{}));
    ASSERT_FALSE(result);
    const auto* error = &result.error();
    EXPECT_EQ(error->kind, RoomErrorKind::Refused);
    EXPECT_EQ(error->status, 401);
    EXPECT_EQ(error->message.rfind("the room server refused the token: 401 Unauthorized", 0), 0u) << error->message;
  }
  EXPECT_TRUE(participants(*server, "refused").empty());
}

TEST_F(RoomJoin, NoServerIsAConnectionError) {
  // A port nobody listens on: the stand-in's own, one past its control port, is unlikely; use 1.
  auto result = loop.run(room::connect(loop.io().get_executor(), "ws://127.0.0.1:1", "token", room::RoomOptions{}));
  ASSERT_FALSE(result);
  const auto* error = &result.error();
  EXPECT_EQ(error->kind, RoomErrorKind::Connection);
  EXPECT_EQ(error->message.rfind("could not connect to the room server: ", 0), 0u) << error->message;
}

TEST_F(RoomJoin, PlainWsToAnotherHostIsRefusedWithoutAConnection) {
  // 0.0.0.0 reaches this computer's listeners but is no loopback name: an attempt would land here.
  namespace ip = boost::asio::ip;
  ip::tcp::acceptor acceptor(loop.io(), {ip::make_address("0.0.0.0"), 0});
  const auto port = std::to_string(acceptor.local_endpoint().port());
  room::RoomOptions options;
  options.join_timeout = 3s;
  auto result = loop.run(room::connect(loop.io().get_executor(), "ws://0.0.0.0:" + port, "token", options));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, RoomErrorKind::Connection);
  EXPECT_EQ(result.error().message,
            "could not connect to the room server: the room URL must use wss (plain ws only to this computer): "
            "ws://0.0.0.0:" +
                port);
  acceptor.non_blocking(true);
  ip::tcp::socket peer(loop.io());
  boost::system::error_code ec;
  acceptor.accept(peer, ec);
  EXPECT_EQ(ec, boost::asio::error::would_block) << "a connection was attempted";
}

// A packet the server sends the moment it lists the participant waits for the subscriber's data
// channel and then arrives at once: none of the association's data had to be sent again.
TEST_F(RoomJoin, DataSentAtTheJoinArrivesWithoutARetransmission) {
  std::atomic<bool> joined{false};
  auto sender = std::async(std::launch::async, [&] {
    // The room is made by the join: until then it is not there.
    auto listed = [&] {
      auto answer = server->call("GET", "/rooms/data-at-join/participants");
      return answer.status == 200 && !answer.body["participants"].empty();
    };
    while (!listed()) std::this_thread::sleep_for(1ms);
    server->control("POST", "/rooms/data-at-join/data", {{"payload", R"({"type":"Ring"})"}, {"topic", "engine"}});
    joined = true;
  });
  auto client = join_room(loop, *server, "agent-9", "data-at-join");
  ASSERT_TRUE(client);
  sender.get();
  ASSERT_TRUE(joined);
  auto ring = client->wait<room::DataReceived>();
  ASSERT_TRUE(ring);
  EXPECT_EQ(std::string(ring->payload.begin(), ring->payload.end()), R"({"type":"Ring"})");
  auto listed = participants(*server, "data-at-join");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["subscriber_sctp_retransmission_timeouts"], 0);
}

TEST_F(RoomJoin, DataFromTheServerAndFromAParticipant) {
  auto client = join_room(loop, *server, "agent-3", "data");
  ASSERT_TRUE(client);
  // A DataPacket on the server's `_data_track` channel is not read: that channel carries
  // something else. The one on `_reliable` after it is the first to arrive.
  server->control("POST", "/rooms/data/data", {{"payload", "not data"}, {"data_track", true}});
  server->control("POST", "/rooms/data/data", {{"payload", R"({"type":"Ring"})"}, {"topic", "engine"}});
  auto from_server = client->wait<room::DataReceived>();
  ASSERT_TRUE(from_server);
  EXPECT_EQ(std::string(from_server->payload.begin(), from_server->payload.end()), R"({"type":"Ring"})");
  EXPECT_FALSE(from_server->sender);
  EXPECT_EQ(from_server->topic, "engine");

  Peer peer;
  auto token = server->token("caller", "data");
  while_spinning(loop, [&] { return peer.command({{"cmd", "join"}, {"url", server->url()}, {"token", token}}); });
  auto connected = client->wait<room::ParticipantConnected>();
  ASSERT_TRUE(connected);
  EXPECT_EQ(connected->identity, "caller");

  while_spinning(loop, [&] { return peer.command({{"cmd", "send_data"}, {"payload", "hello"}, {"topic", "chat"}}); });
  auto from_peer = client->wait<room::DataReceived>();
  ASSERT_TRUE(from_peer);
  EXPECT_EQ(std::string(from_peer->payload.begin(), from_peer->payload.end()), "hello");
  EXPECT_EQ(from_peer->sender, "caller");
  EXPECT_EQ(from_peer->topic, "chat");

  // A key pressed on the caller's side comes as SIP DTMF.
  while_spinning(loop, [&] { return peer.command({{"cmd", "send_dtmf"}, {"code", 11}, {"digit", "#"}}); });
  auto dtmf = client->wait<room::DtmfReceived>();
  ASSERT_TRUE(dtmf);
  EXPECT_EQ(dtmf->code, 11u);
  EXPECT_EQ(dtmf->digit, "#");
  EXPECT_EQ(dtmf->sender, "caller");

  while_spinning(loop, [&] { return peer.command({{"cmd", "leave"}}); });
  auto left = client->wait<room::ParticipantDisconnected>();
  ASSERT_TRUE(left);
  EXPECT_EQ(left->identity, "caller");
}

}  // namespace
}  // namespace talvenne::test
