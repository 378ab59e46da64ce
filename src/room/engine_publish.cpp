// What the room sends of ours: the microphone's track (and its mute), and DTMF tones.
#include "room/engine.h"

#include <boost/asio/post.hpp>

#include "room/data_packets.h"
#include "room/deadline.h"
#include "room/microphone.h"

namespace talvenne::room {

namespace asio = boost::asio;
asio::awaitable<Done> Engine::publish(std::shared_ptr<LocalAudioTrack> track, TrackSource source) {
  auto self = shared_from_this();
  if (phase_ == Phase::Closed) co_return closed_error();
  if (!track || !track->device()) co_return no_audio_device_error("the track has no audio device");
  if (mic_) co_return media_error("a microphone track is already published");
  if (phase_ != Phase::Connected || !session_) co_return connection_error("the room is reconnecting");
  Microphone mic{track, source, {}, {}};
  auto& clock = *options_.clock;
  auto published = co_await within(clock, clock.now() + options_.join_timeout, publish_on(session_, mic));
  if (!published) co_return timeout_error("publishing the microphone");
  if (!*published) co_return std::move(*published);
  mic_ = std::move(mic);
  std::weak_ptr<Engine> weak = self;
  track->bind([weak, post = poster()](bool muted) {
    post([weak, muted] {
      if (auto self = weak.lock()) self->apply_mute(muted);
    });
  });
  co_return Done();
}

asio::awaitable<Done> Engine::publish_on(std::shared_ptr<Session> session, Microphone& mic) {
  auto self = shared_from_this();
  if (auto built = ensure_publisher(session); !built) co_return built;
  auto chain = add_microphone(session->pipeline.get(), *session->publisher, mic.track->device()->capture(),
                              mic.track->muted(), session->mic_sent);
  if (!chain) co_return std::move(chain).error();
  session->mic_volume = chain->volume;
  mic.cid = chain->cid;

  auto published = std::make_shared<Gate>(strand_);
  session->pending_tracks[mic.cid] = published;
  livekit::SignalRequest request;
  auto* add = request.mutable_add_track();
  add->set_cid(mic.cid);
  add->set_name(mic.track->name());
  add->set_type(livekit::AUDIO);
  add->set_source(static_cast<livekit::TrackSource>(mic.source));
  add->set_muted(mic.track->muted());
  add->set_disable_red(true);
  room_log()->debug("add track out");
  session->signal->send(request);
  if (auto known = co_await published->wait(); !known) co_return known;
  if (session->torn_down) co_return closed_error();
  mic.sid = session->published_sids[mic.cid];

  // Published once the server has the track, as the reference SDKs do; the offer carrying it
  // goes out now and its answer is applied when it comes.
  negotiate_publisher(session);
  co_return Done();
}

void Engine::apply_mute(bool muted) {
  if (!mic_ || !session_ || session_->torn_down) return;
  if (session_->mic_volume) set_mic_muted(session_->mic_volume, muted);
  if (phase_ != Phase::Connected) session_->mute_unsent = true;
  livekit::SignalRequest request;
  request.mutable_mute()->set_sid(mic_->sid);
  request.mutable_mute()->set_muted(muted);
  session_->signal->send(request);
}

void Engine::server_mute(bool muted) {
  // As the reference SDKs do, the track itself is muted: it says so, set_muted undoes it, and the
  // mute request that follows acknowledges it to the server.
  if (mic_->track->muted() == muted) return;
  mic_->track->set_muted(muted);
  events_.push(LocalTrackMuted{mic_->sid, muted});
}

asio::awaitable<Done> Engine::dtmf(std::uint32_t code, std::string digit) {
  auto self = shared_from_this();
  if (phase_ == Phase::Closed) co_return closed_error();
  if (code > 11) co_return media_error("DTMF code " + std::to_string(code) + " is out of range");
  if (phase_ != Phase::Connected || !session_) co_return connection_error("the room is reconnecting");
  auto session = session_;
  // Data goes out on the publisher, which may not have been made or offered yet.
  if (!session->publisher_offered) {
    if (auto built = ensure_publisher(session); !built) co_return built;
    negotiate_publisher(session);
  }
  auto& clock = *options_.clock;
  auto open = co_await within(clock, clock.now() + options_.join_timeout, session->reliable_open.wait());
  if (!open) co_return timeout_error("sending DTMF");
  if (!*open) co_return std::move(*open);
  if (session->torn_down) co_return closed_error();
  if (!session->publisher->send("_reliable", encode_sip_dtmf(code, digit, ++sequence_)))
    co_return media_error("the data channel did not take the DTMF tone");
  co_return Done();
}

}  // namespace talvenne::room
