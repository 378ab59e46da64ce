// Our LiveKit room client: connect to a room with a token, publish the microphone, send SIP
// DTMF, hear the others, and follow the room through its event mailbox.
//
// Everything runs on a strand of the owner's executor; GStreamer's threads only post to it.
// Events reach the owner in order through the connection's mailbox, read on the owner's executor.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/mailbox.h"
#include "base/result.h"
#include "room/audio_device.h"
#include "room/room_error.h"
#include "room/room_events.h"

namespace talvenne::room {

// Ten attempts whose pauses add up to 44-52 s: none, 0.3 s, then a growing pause capped at 7 s,
// with up to 1 s of jitter from the third on. attempt counts from 0; nullopt: give up.
std::optional<std::chrono::milliseconds> default_reconnect_delay(int attempt);

struct RoomOptions {
  // Every delay, deadline and ping of the room runs on this clock.
  std::shared_ptr<Clock> clock = system_clock();
  // A join (or a resume, a publication, or a DTMF tone waiting for its channel) that has not
  // finished by then fails and releases what it made.
  std::chrono::milliseconds join_timeout{std::chrono::seconds(20)};
  // The pause before each rejoin attempt after the connection dropped; nullopt gives up.
  std::function<std::optional<std::chrono::milliseconds>(int attempt)> reconnect_delay = default_reconnect_delay;
  // Pings when the server's join names none.
  std::chrono::seconds ping_interval{5};
  std::chrono::seconds ping_timeout{15};
  // How long close() waits for the leave to go out and for the server's close.
  std::chrono::milliseconds close_timeout{std::chrono::seconds(2)};
  // The speakers remote audio plays through; without one it is decoded and dropped.
  std::shared_ptr<AudioDevice> speakers;
  // The least time remote audio waits for late and reordered packets before it plays; the wait
  // grows with the jitter its packets arrive with (up to 200 ms) and shrinks back as it calms.
  std::chrono::milliseconds jitter_buffer{20};
  // A track is published right after the join: the connection it goes out on is made during the
  // join, beside the one we hear the room on, so its audio flows as soon as the server has it.
  bool publish_soon = false;
  // A live media path (a caller we hear, our published microphone) that brings no packet from the
  // server this long is stalled, long before the signalling's ping would time out: the room says
  // it is reconnecting, keeps its connections to come back with the network, and reconnects when
  // the server asks or the path stays dead (below). The server's RTCP comes every few seconds
  // even in silence. Zero turns it off.
  std::chrono::milliseconds stall_timeout{std::chrono::seconds(4)};
  // After a rejoin into a room the server made anew (it restarted), how long someone who was in
  // the room may take to come back before being reported gone: the others rejoin at their own
  // pace, and the reference SDKs pause up to 7 s (and a jitter) between attempts.
  std::chrono::milliseconds return_timeout{std::chrono::seconds(15)};
  // How long the server lets a media path go unheard before it fails the connection (a LiveKit
  // server: 10 s to disconnected, 5 s more to failed). A stalled path is kept that long to come
  // back by itself; past it (and the stall timeout again), the room reconnects.
  std::chrono::milliseconds server_ice_failed{std::chrono::seconds(15)};
};

enum class TrackSource { Unknown = 0, Camera = 1, Microphone = 2 };

class RtcTransport;

class Room {
 public:
  explicit Room(std::shared_ptr<RtcTransport> transport);
  // Dropping a room without close() ends its event mailbox at once (no Disconnected); the leave
  // still goes out and everything is released on the room's strand.
  ~Room();
  Room(const Room&) = delete;
  Room& operator=(const Room&) = delete;

  std::string local_identity() const;
  std::string name() const;

  // Publishes the track (Opus, RED off) and waits until the server has it.
  boost::asio::awaitable<Result<void, RoomError>> publish_track(std::shared_ptr<LocalAudioTrack> track,
                                                                TrackSource source = TrackSource::Microphone);
  // Sends a SIP DTMF tone (code 0 to 11 for 0-9, *, #; any other is refused) with the key as its
  // digit, reliably.
  boost::asio::awaitable<Result<void, RoomError>> publish_dtmf(std::uint32_t code, std::string digit);
  // Sends the leave (when the connection has joined), closes the connection and the media; the
  // event mailbox then ends after a Disconnected ("ClientInitiated").
  boost::asio::awaitable<void> close();

 private:
  std::shared_ptr<RtcTransport> transport_;
};

struct Connection {
  std::unique_ptr<Room> room;
  // Ends after a Disconnected once the room is closed or lost for good; without one when the
  // room is dropped.
  Mailbox<RoomEvent> events;
};

// Joins the room at `url` (ws, wss, http or https) with `token`; completes once the media path
// to the server is up. The events are read on `owner`, a single-threaded executor or a strand.
// No default for `options`: GCC 12 destroys a default argument made inside a `co_await` twice.
boost::asio::awaitable<Result<Connection, RoomError>> connect(boost::asio::any_io_executor owner, std::string url,
                                                              std::string token, RoomOptions options);

}  // namespace talvenne::room
