/*
 * Forwards the owner's calls to an RtcTransport: each asynchronous call spawns the transport's
 * coroutine on the transport's strand and resumes the caller on its own executor with the result.
 * connect() builds the transport, waits for its join, and only then wraps it in a Room, paired
 * with the transport's event mailbox.
 */
#include "room/room.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "room/transport.h"

namespace talvenne::room {

namespace asio = boost::asio;

Room::Room(std::shared_ptr<RtcTransport> transport) : transport_(std::move(transport)) {}

Room::~Room() {
  // The lambda holds its own reference, so the transport outlives this Room until the drop has
  // run; a destructor cannot wait for the strand itself.
  asio::post(transport_->strand(), [transport = transport_] { transport->drop(); });
}

// The transport's state is only touched on its strand; these hop there and back. (The coroutines
// are handed over made, not as lambdas: GCC 12 destroys a spawned lambda's captures twice.)
std::string Room::local_identity() const { return transport_->local_identity(); }
std::string Room::name() const { return transport_->room_name(); }

asio::awaitable<Result<void, RoomError>> Room::publish_track(std::shared_ptr<LocalAudioTrack> track,
                                                             TrackSource source) {
  co_return co_await asio::co_spawn(transport_->strand(), transport_->publish(track, source), asio::use_awaitable);
}

asio::awaitable<Result<void, RoomError>> Room::publish_dtmf(std::uint32_t code, std::string digit) {
  co_return co_await asio::co_spawn(transport_->strand(), transport_->dtmf(code, std::move(digit)),
                                    asio::use_awaitable);
}

asio::awaitable<void> Room::close() {
  co_await asio::co_spawn(transport_->strand(), transport_->close(), asio::use_awaitable);
}

asio::awaitable<Result<Connection, RoomError>> connect(asio::any_io_executor owner, std::string url, std::string token,
                                                       RoomOptions options) {
  auto parsed = parse_signal_url(url);
  // A bad URL is answered before a transport is made, so there is nothing to release.
  if (!parsed) co_return std::move(parsed).error();
  auto transport =
      std::make_shared<RtcTransport>(owner, std::move(parsed).value(), std::move(token), std::move(options));
  auto joined = co_await asio::co_spawn(transport->strand(), transport->join(), asio::use_awaitable);
  if (!joined) co_return std::move(joined).error();
  co_return Connection{std::make_unique<Room>(transport), transport->events()};
}

}  // namespace talvenne::room
