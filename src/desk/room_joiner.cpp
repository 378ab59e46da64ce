// The desk's rooms through our LiveKit room client. Room failures become the program's error
// value here and nowhere else, each with its kind; the words an agent reads are the room client's.
#include "desk/internal.h"
#include "desk/ports.h"
#include "room/room.h"

namespace talvenne::desk {
namespace {

AppError desk_error(const room::RoomError& error) { return error_from_room_error(error.message); }

// Joining a call room: the computer's microphone or speakers failing is a call room's own error,
// the rest is the room client's.
AppError call_room_error(const room::RoomError& error) {
  if (error.kind == room::RoomErrorKind::NoAudioDevice) return error_from_call_room_error(error.message);
  return desk_error(error);
}

class ClientRoom final : public DeskRoom {
 public:
  ClientRoom(room::Connection connection, std::shared_ptr<room::AudioDevice> audio,
             std::shared_ptr<room::LocalAudioTrack> mic)
      : connection_(std::move(connection)), audio_(std::move(audio)), mic_(std::move(mic)) {}

  Mailbox<room::RoomEvent> events() override { return connection_.events; }
  void set_muted(bool muted) override {
    if (mic_) mic_->set_muted(muted);
  }
  Task<void> publish_dtmf(std::uint32_t code, std::string digit) override {
    auto sent = co_await connection_.room->publish_dtmf(code, std::move(digit));
    if (!sent) co_return desk_error(sent.error());
    co_return Result<void>();
  }
  boost::asio::awaitable<void> close() override { co_await connection_.room->close(); }

 private:
  room::Connection connection_;
  // Held for the call's lifetime: the device the room plays through, and the microphone.
  std::shared_ptr<room::AudioDevice> audio_;
  std::shared_ptr<room::LocalAudioTrack> mic_;
};

class ClientJoiner final : public RoomJoiner {
 public:
  ClientJoiner(boost::asio::any_io_executor owner, std::shared_ptr<Clock> clock)
      : owner_(std::move(owner)), clock_(std::move(clock)) {}

  Task<std::unique_ptr<DeskRoom>> join_lobby(std::string url, std::string token) override {
    room::RoomOptions options;
    options.clock = clock_;
    auto connected = co_await room::connect(owner_, std::move(url), std::move(token), std::move(options));
    if (!connected) co_return desk_error(connected.error());
    co_return std::unique_ptr<DeskRoom>(std::make_unique<ClientRoom>(std::move(*connected), nullptr, nullptr));
  }

  Task<std::unique_ptr<DeskRoom>> join_call(std::string url, std::string token) override {
    auto audio = room::AudioDevice::open();
    if (!audio) co_return call_room_error(audio.error());
    room::RoomOptions options;
    options.clock = clock_;
    // The caller is heard through the call's own device.
    options.speakers = *audio;
    options.publish_soon = true;
    auto connected = co_await room::connect(owner_, std::move(url), std::move(token), std::move(options));
    if (!connected) co_return call_room_error(connected.error());
    auto mic = room::create_local_audio_track("microphone", *audio);
    // On failure the connection, the track and the device are released as this returns; the
    // room is dropped, not closed.
    auto published = co_await connected->room->publish_track(mic, room::TrackSource::Microphone);
    if (!published) co_return call_room_error(published.error());
    co_return std::unique_ptr<DeskRoom>(std::make_unique<ClientRoom>(std::move(*connected), *audio, mic));
  }

 private:
  boost::asio::any_io_executor owner_;
  std::shared_ptr<Clock> clock_;
};

}  // namespace

std::shared_ptr<RoomJoiner> make_room_joiner(boost::asio::any_io_executor owner, std::shared_ptr<Clock> clock) {
  return std::make_shared<ClientJoiner>(std::move(owner), std::move(clock));
}

}  // namespace talvenne::desk
