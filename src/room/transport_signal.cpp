// What the server tells the room over the signalling connection, and the subscriber's answers
// to its offers.
#include "room/transport.h"

#include "room/data_packets.h"

namespace talvenne::room {

RtcTransport::Participant RtcTransport::participant_from(const livekit::ParticipantInfo& info) {
  Participant participant{info.identity(), info.version(), {}};
  for (const auto& track : info.tracks()) participant.tracks[track.sid()] = track.muted();
  return participant;
}

void RtcTransport::on_signal(const std::shared_ptr<RtcSession>& session, livekit::SignalResponse message) {
  if (session != session_ || session->torn_down) return;
  using M = livekit::SignalResponse;
  std::weak_ptr<RtcSession> weak = session;
  switch (message.message_case()) {
    case M::kOffer: answer_subscriber(session, message.offer()); break;
    case M::kAnswer:
      // Without a publisher there was no offer to answer.
      if (!session->publisher) break;
      session->publisher->apply_answer(message.answer().sdp(), [this, weak](Done applied) {
        if (auto session = weak.lock(); session && !session->torn_down) on_publisher_answer(session, applied);
      });
      break;
    case M::kTrickle: {
      auto candidate = parse_candidate_json(message.trickle().candidateinit());
      if (!candidate) break;
      auto& pc = message.trickle().target() == livekit::SUBSCRIBER ? session->subscriber : session->publisher;
      // A server trickles to the publisher only once it has its offer: none before it exists.
      if (pc) pc->add_candidate(*candidate);
      break;
    }
    case M::kUpdate:
      on_participants(message.update());
      subscribe_audio(*session, message.update().participants());
      break;
    case M::kTrackPublished: {
      const auto& cid = message.track_published().cid();
      session->published_sids[cid] = message.track_published().track().sid();
      if (auto it = session->pending_tracks.find(cid); it != session->pending_tracks.end()) it->second->open();
      break;
    }
    case M::kLeave: {
      const auto& leave = message.leave();
      if (leave.action() == livekit::LeaveRequest::DISCONNECT) {
        finish(disconnect_reason_name(leave.reason()));
      } else {
        // RESUME keeps the media for a resume; RECONNECT asks for a full rejoin, also of a resume
        // under way (the server has closed the session: another resume would only be refused).
        if (leave.action() == livekit::LeaveRequest::RECONNECT) session->rejoin_asked = true;
        // A server asks to resume as it fails a media path (pkg/rtc/participant.go:2731-2750):
        // the resume restarts our publisher's ICE, which it keeps failed until then.
        if (leave.action() == livekit::LeaveRequest::RESUME) session->paths.server_failed_media = true;
        connection_lost(session, "the server asked to reconnect", leave.action() == livekit::LeaveRequest::RESUME);
      }
      break;
    }
    case M::kMute:
      if (mic_ && message.mute().sid() == mic_->sid) server_mute(message.mute().muted());
      break;
    case M::kRefreshToken: token_ = message.refresh_token(); break;
    default: break;
  }
}

void RtcTransport::answer_subscriber(const std::shared_ptr<RtcSession>& session,
                                     const livekit::SessionDescription& offer) {
  const auto id = offer.id();
  auto tracks = mid_tracks(offer.sdp());
  // A track that ended or gave its m-line to another one stops playing here.
  for (const auto& [mid, track] : session->subscribed) {
    auto now = tracks.find(mid);
    if (now == tracks.end() || now->second.track_sid != track.track_sid) {
      session->subscriber->end_streams(mid);
      session->paths.heard_mids.erase(mid);
    }
  }
  session->subscribed = std::move(tracks);
  auto kept = receiving_only(strip_codec(offer.sdp(), "red"));
  std::weak_ptr<RtcSession> weak = session;
  std::weak_ptr<RtcTransport> alive = weak_from_this();
  session->subscriber->answer(
      kept.sdp, [this, alive, weak, id, inactive = std::move(kept.inactive_mids)](Result<std::string, RoomError> sdp) {
        auto self = alive.lock();
        if (auto session = weak.lock(); self && session && !session->torn_down)
          send_subscriber_answer(session, id, inactive, std::move(sdp));
      });
}

void RtcTransport::send_subscriber_answer(const std::shared_ptr<RtcSession>& session, std::uint32_t id,
                                          const std::set<std::string>& inactive, Result<std::string, RoomError> sdp) {
  // The server would wait for the answer and then ask for a full reconnect: lost now instead,
  // and a join in progress fails now.
  if (!sdp) {
    room_log()->warn("subscriber answer: {}", sdp.error().message);
    if (phase_ == Phase::Connected) return connection_lost(session, "subscriber answer: " + sdp.error().message, false);
    if (phase_ == Phase::Reconnecting && session == session_) {
      // A resume cannot go on without the subscriber: the full rejoin follows.
      session->subscriber_phase = LinkPhase::Failed;
      if (session->media_back) session->media_back->fail(sdp.error());
      return;
    }
    return session->teardown(sdp.error());
  }
  livekit::SignalRequest request;
  request.mutable_answer()->set_type("answer");
  request.mutable_answer()->set_sdp(answer_inactive(*sdp, inactive));
  request.mutable_answer()->set_id(id);
  room_log()->debug("subscriber answer {} out", id);
  session->signal->send(request);
}

void RtcTransport::on_participants(const livekit::ParticipantUpdate& update) {
  for (const auto& info : update.participants()) {
    if (info.sid() == local_sid_ || (info.sid().empty() && info.identity() == local_identity_)) continue;
    auto it = participants_.find(info.sid());
    if (info.state() == livekit::ParticipantInfo::DISCONNECTED) {
      if (it == participants_.end()) continue;
      std::string identity = info.identity().empty() ? it->second.identity : info.identity();
      participants_.erase(it);
      events_.push(ParticipantDisconnected{identity});
      continue;
    }
    if (it == participants_.end()) {
      participants_[info.sid()] = participant_from(info);
      // Back in a room the server made anew: it was never reported gone, so no arrival either.
      if (awaited_.erase(info.identity()) == 0) events_.push(ParticipantConnected{info.identity()});
    } else if (info.version() >= it->second.version) {
      it->second.version = info.version();
      if (!info.identity().empty()) it->second.identity = info.identity();
      it->second.tracks = participant_from(info).tracks;
    }
  }
}

void RtcTransport::subscribe_audio(RtcSession& session,
                                   const google::protobuf::RepeatedPtrField<livekit::ParticipantInfo>& participants) {
  livekit::SignalRequest request;
  auto* subscription = request.mutable_subscription();
  subscription->set_subscribe(true);
  for (const auto& info : participants) {
    if (info.sid() == local_sid_ || info.state() == livekit::ParticipantInfo::DISCONNECTED) continue;
    livekit::ParticipantTracks* theirs = nullptr;
    for (const auto& track : info.tracks()) {
      if (track.type() != livekit::AUDIO || !session.requested_tracks.insert(track.sid()).second) continue;
      subscription->add_track_sids(track.sid());
      if (!theirs) {
        theirs = subscription->add_participant_tracks();
        theirs->set_participant_sid(info.sid());
      }
      theirs->add_track_sids(track.sid());
    }
  }
  if (subscription->track_sids_size() > 0) session.signal->send(request);
}

void RtcTransport::on_data(const std::string& bytes) {
  if (phase_ == Phase::Closed) return;
  auto event = decode_data_packet(bytes, [this](const std::string& sid) { return identity_of(sid); });
  if (event) events_.push(std::move(*event));
}

void RtcTransport::on_audio_track(const std::shared_ptr<RtcSession>& session, const std::string& mid) {
  session->paths.heard_mids.insert(mid);
  TrackSubscribed event;
  if (auto it = session->subscribed.find(mid); it != session->subscribed.end()) {
    event.track_sid = it->second.track_sid;
    event.identity = identity_of(it->second.participant_sid);
  }
  if (event.identity.empty()) room_log()->warn("remote audio on m-line {} of an unknown participant", mid);
  events_.push(std::move(event));
}

}  // namespace talvenne::room
