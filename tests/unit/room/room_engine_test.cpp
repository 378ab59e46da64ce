// Parts of the room client that need no media server: the event stream, the join deadline,
// and the codec count of the self-test.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "room/media_runtime.h"
#include "room/room.h"

namespace talvenne::room {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

template <class T>
T run(asio::io_context& io, asio::awaitable<T> task) {
  auto future = asio::co_spawn(io, std::move(task), asio::use_future);
  while (future.wait_for(0s) != std::future_status::ready) {
    io.restart();
    io.run_for(5ms);
  }
  return future.get();
}

TEST(RoomEvents, DeliveredInOrderThenTheStreamEnds) {
  asio::io_context io;
  EventSink sink(io.get_executor());
  auto events = sink.take_stream();
  std::thread pusher([&] {
    sink.push(ParticipantConnected{"a"});
    sink.push(Reconnecting{});
    sink.push(ParticipantDisconnected{"a"});
    sink.end();
    sink.push(Reconnected{});  // after the end: dropped
  });
  pusher.join();
  auto first = run(io, events->next());
  ASSERT_TRUE(first && std::holds_alternative<ParticipantConnected>(*first));
  EXPECT_TRUE(std::holds_alternative<Reconnecting>(*run(io, events->next())));
  EXPECT_EQ(std::get<ParticipantDisconnected>(*run(io, events->next())).identity, "a");
  EXPECT_FALSE(run(io, events->next()));
}

TEST(RoomEvents, AWaitingReaderWakesForAPushFromAnotherThread) {
  asio::io_context io;
  EventSink sink(io.get_executor());
  auto events = sink.take_stream();
  auto future = asio::co_spawn(io, events->next(), asio::use_future);
  io.run_for(20ms);
  std::thread([&] { sink.push(Reconnected{}); }).join();
  while (future.wait_for(0s) != std::future_status::ready) {
    io.restart();
    io.run_for(5ms);
  }
  auto event = future.get();
  ASSERT_TRUE(event);
  EXPECT_TRUE(std::holds_alternative<Reconnected>(*event));
}

TEST(RoomJoinDeadline, AServerThatNeverAnswersTimesOutAfterTheJoinRequest) {
  asio::io_context io;
  // Accepts the connection and never says a word.
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
  asio::ip::tcp::socket silent(io);
  acceptor.async_accept(silent, [](boost::system::error_code) {});
  const auto url = "ws://127.0.0.1:" + std::to_string(acceptor.local_endpoint().port());
  RoomOptions options;
  options.join_timeout = 300ms;
  const auto start = std::chrono::steady_clock::now();
  auto result = run(io, connect(io.get_executor(), url, "token", options));
  const auto took = std::chrono::steady_clock::now() - start;
  auto* error = std::get_if<RoomError>(&result);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind, RoomErrorKind::Timeout);
  EXPECT_EQ(error->message, "joining the room: connection timed out");
  EXPECT_LT(took, 5s);
  // The connection was let go: after the upgrade request it sent, the stream ends.
  std::string request;
  char bytes[4096];
  boost::system::error_code ec;
  while (!ec) request.append(bytes, silent.read_some(asio::buffer(bytes), ec));
  EXPECT_TRUE(ec == asio::error::eof || ec == asio::error::connection_reset) << ec.message();
  // What the server is told: our SDK, protocol 15, auto-subscribe, and the token both ways.
  EXPECT_EQ(request.rfind("GET /rtc?access_token=token&auto_subscribe=1&sdk=cpp&version=", 0), 0u) << request;
  EXPECT_NE(request.find("&protocol=15&"), std::string::npos);
  EXPECT_NE(request.find("\r\nAuthorization: Bearer token\r\n"), std::string::npos);
  EXPECT_NE(request.find("\r\nUpgrade: websocket\r\n"), std::string::npos);
}

TEST(MediaEngine, CanSendOpusAtLeast) { EXPECT_GE(sendable_audio_codec_count(), 1); }

}  // namespace
}  // namespace talvenne::room
