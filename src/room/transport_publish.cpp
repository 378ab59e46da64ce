// What the room sends of ours: the microphone's track (and its mute), DTMF tones, and the
// publisher's offers that carry them.
#include "room/transport.h"

#include <boost/asio/post.hpp>

#include "room/data_packets.h"
#include "room/deadline.h"
#include "room/microphone.h"

namespace talvenne::room {

namespace asio = boost::asio;

namespace {

void send_offer(RtcSession& session, const std::string& sdp) {
  livekit::SignalRequest request;
  auto* offer = request.mutable_offer();
  offer->set_type("offer");
  // Older servers take a bundle-only m-line on port 0 as rejected and never open its data channel.
  offer->set_sdp(bundled_on_port_9(sdp));
  offer->set_id(session.negotiation.next_id());
  room_log()->debug("publisher offer {} out", session.negotiation.last_id());
  session.signal->send(request);
}

}  // namespace

void RtcTransport::negotiate_publisher(const std::shared_ptr<RtcSession>& session) {
  if (!session->negotiation.want()) return;
  std::weak_ptr<RtcSession> weak = session;
  const bool restart = session->negotiation.take_restart();
  session->publisher->offer(
      [weak, restart](Result<std::string, RoomError> sdp) {
        auto session = weak.lock();
        if (!session || session->torn_down) return;
        if (!sdp) {
          room_log()->warn("publisher offer: {}", sdp.error().message);
          if (restart) session->negotiation.restart_ice();
          session->negotiation.failed();
          return;
        }
        send_offer(*session, *sdp);
      },
      restart);
}

void RtcTransport::on_publisher_answer(const std::shared_ptr<RtcSession>& session, const Done& applied) {
  if (!applied) room_log()->warn("publisher answer: {}", applied.error().message);
  if (session->negotiation.answered()) negotiate_publisher(session);
}

asio::awaitable<Done> RtcTransport::publish(std::shared_ptr<LocalAudioTrack> track, TrackSource source) {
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
  std::weak_ptr<RtcTransport> weak = self;
  track->bind([weak, post = poster()](bool muted) {
    post([weak, muted] {
      if (auto self = weak.lock()) self->apply_mute(muted);
    });
  });
  co_return Done();
}

asio::awaitable<Done> RtcTransport::publish_on(std::shared_ptr<RtcSession> session, Microphone& mic) {
  auto self = shared_from_this();
  if (auto built = ensure_publisher(session); !built) co_return built;
  auto chain = add_microphone(session->pipeline.get(), *session->publisher, mic.track->device()->capture(),
                              mic.track->muted(), session->paths.mic_sent);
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

void RtcTransport::apply_mute(bool muted) {
  if (!mic_ || !session_ || session_->torn_down) return;
  if (session_->mic_volume) set_mic_muted(session_->mic_volume, muted);
  if (phase_ != Phase::Connected) session_->mute_unsent = true;
  livekit::SignalRequest request;
  request.mutable_mute()->set_sid(mic_->sid);
  request.mutable_mute()->set_muted(muted);
  session_->signal->send(request);
}

void RtcTransport::server_mute(bool muted) {
  // As the reference SDKs do, the track itself is muted: it says so, set_muted undoes it, and the
  // mute request that follows acknowledges it to the server.
  if (mic_->track->muted() == muted) return;
  mic_->track->set_muted(muted);
  events_.push(LocalTrackMuted{mic_->sid, muted});
}

asio::awaitable<Done> RtcTransport::dtmf(std::uint32_t code, std::string digit) {
  auto self = shared_from_this();
  if (phase_ == Phase::Closed) co_return closed_error();
  if (code > 11) co_return media_error("DTMF code " + std::to_string(code) + " is out of range");
  if (phase_ != Phase::Connected || !session_) co_return connection_error("the room is reconnecting");
  auto session = session_;
  // Data goes out on the publisher, which may not have been made or offered yet.
  if (!session->negotiation.offered()) {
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
