// Watching a session's media paths: a live path that brings nothing from the server is stalled,
// kept while it may come back, given up past the server's own limit; a resume waits until its
// paths carry packets again.
#include <algorithm>
#include <utility>

#include "room/transport.h"

namespace talvenne::room {

namespace asio = boost::asio;

asio::awaitable<void> RtcTransport::watch_paths(std::weak_ptr<RtcTransport> transport,
                                                std::weak_ptr<RtcSession> session, std::shared_ptr<Clock> clock) {
  constexpr auto tick = std::chrono::milliseconds(250);
  for (;;) {
    co_await clock->sleep_for(tick);
    auto self = transport.lock();
    auto kept = session.lock();
    if (!self || !kept || kept->torn_down || self->phase_ == Phase::Closed) co_return;
    self->check_paths(kept);
  }
}

bool RtcTransport::hearing_someone(const RtcSession& session) const {
  for (const auto& [mid, track] : session.subscribed) {
    auto it = participants_.find(track.participant_sid);
    if (it == participants_.end()) continue;
    auto muted = it->second.tracks.find(track.track_sid);
    if (muted != it->second.tracks.end() && !muted->second && session.paths.heard_mids.count(mid)) return true;
  }
  return false;
}

bool RtcTransport::publisher_dead(const RtcSession& session) {
  return session.publisher && session.paths.publisher_watch.quiet();
}

bool RtcTransport::probe_subscriber(RtcSession& session) {
  // A LiveKit server reads what comes on a subscriber's channels and drops it (pkg/rtc/
  // transport.go:1320-1339 hands it to the subscriber's handler, participant.go:2012, which
  // takes no data: transport/handler.go:64); its SCTP acknowledges it all the same, and that is
  // an arrival on the path.
  static const std::string empty_packet = [] {
    livekit::DataPacket packet;
    packet.set_kind(livekit::DataPacket::LOSSY);
    return packet.SerializeAsString();
  }();
  return session.subscriber && session.subscriber->send_on_server_channel("_reliable", empty_packet);
}

// What is done on a stall follows how a LiveKit server (pion's ICE agent) treats the same path
// (livekit/livekit 788d4c3, pion/ice 8a048a6):
// - the server marks a path it does not hear disconnected after 10 s and failed 5 s later
//   (pkg/rtc/transport.go:81-84); until then a packet heard again makes it connected again
//   (pion agent.go:926-966), so a path that comes back by then needs nothing from us. A resume
//   there would only put it at risk: it restarts the subscriber's ICE inside the outage, and pion
//   fails a restart that has not connected within the same 15 s (agent.go:699-709).
// - a failed path stays failed (agent.go:695-698); the server then asks for a resume (a leave
//   with RESUME, the signalling closed, the participant closed 5 s later: pkg/rtc/
//   participant.go:2731-2750, :77). A resume restarts the subscriber's ICE
//   (transportmanager.go:653-661), and the client restarts the publisher's with its next offer.
// So a stall is reported and the connections kept; the room reconnects when the server asks, the
// signalling goes, or the path stays dead past the server's own limit.
void RtcTransport::check_paths(const std::shared_ptr<RtcSession>& session) {
  if (!session->paths.subscriber_arrivals) return;
  const auto now = options_.clock->now();
  // Live: a caller we hear, on a connection that came up; our microphone, published on this one.
  if (const auto sent = session->paths.mic_sent->load(std::memory_order_relaxed);
      sent != session->paths.mic_sent_seen) {
    session->paths.mic_sent_seen = sent;
    session->paths.mic_sent_at = now;
  }
  // A subscriber that brings no audio (a lobby that only listens, a caller on mute) is probed
  // instead, a few times a stall timeout: an answer is due on a live path.
  const bool hearing = hearing_someone(*session);
  bool probing = false;
  if (!hearing && RtcSession::was_up(session->subscriber_phase)) {
    if (now - session->paths.probed_at < options_.stall_timeout / 4)
      probing = session->paths.subscriber_watch.live();
    else if (probe_subscriber(*session)) {
      session->paths.probed_at = now;
      probing = true;
    }
  }
  const bool subscriber_live = RtcSession::was_up(session->subscriber_phase) && (hearing || probing);
  const bool publisher_live = RtcSession::was_up(session->publisher_phase) && mic_ &&
                              session->published_sids.count(mic_->cid) > 0 && session->paths.mic_sent_seen > 0 &&
                              now - session->paths.mic_sent_at < options_.stall_timeout;
  const bool subscriber_quiet =
      session->paths.subscriber_watch.sample(now, session->paths.subscriber_arrivals->count(), subscriber_live);
  // A publisher not made yet is no path to watch.
  const bool publisher_quiet =
      session->paths.publisher_arrivals &&
      session->paths.publisher_watch.sample(now, session->paths.publisher_arrivals->count(), publisher_live);
  if (session != session_) return;
  if (phase_ == Phase::Connected) {
    if (!subscriber_quiet && !publisher_quiet) {
      if (std::exchange(session->paths.stall_reported, false)) {
        room_log()->info("the media path is back");
        events_.push(Reconnected{});
      }
      return;
    }
    const auto& watch = subscriber_quiet ? session->paths.subscriber_watch : session->paths.publisher_watch;
    const auto quiet_since = subscriber_quiet && publisher_quiet ? std::min(session->paths.subscriber_watch.since(),
                                                                            session->paths.publisher_watch.since())
                                                                 : watch.since();
    if (!session->paths.stall_reported) {
      session->paths.stall_reported = true;
      const auto unheard = std::chrono::duration_cast<std::chrono::milliseconds>(now - quiet_since);
      room_log()->warn("no media from the server for {} ms on the {} connection: kept while its ICE checks",
                       unheard.count(), subscriber_quiet ? "subscriber" : "publisher");
      events_.push(Reconnecting{unheard});
    }
    // Without a word from the server or a lost signalling by then (the signalling's ping times
    // out about when the server fails the path), the path is given up here.
    if (now - quiet_since >= options_.server_ice_failed + options_.stall_timeout)
      connection_lost(session, "the media path stayed dead past the server's limit", true);
    return;
  }
  if (phase_ != Phase::Reconnecting || !session->media_back || !session->paths.publisher_due_from) return;
  // Resuming: the server restarts the subscriber's ICE and we the publisher's (resume_steps),
  // each restart checked for about 2 s. pion pings each pair of a restarted agent on 8 ticks
  // 200 ms apart and then marks it failed; as the controlling side (our subscriber) it answers
  // our checks on a failed pair and no more (pion/ice 8a048a6 agent.go:816-838, selection.go:
  // 115-144); libnice checks ours at 0, 0.5 and 1.5 s and gives a pair up at 2 s. A network
  // that comes back after that is found by no check: a restart inside an outage stays down,
  // though the server keeps it checking for 15 s. So a resume that has heard nothing by then
  // is made again at once (reconnect()), each one restarting both paths, until one meets the
  // network; one that heard something is given the stall timeout more before the full rejoin.
  if (!subscriber_quiet && !publisher_quiet && media_connected(*session)) {
    session->media_back->open();
    return;
  }
  constexpr auto restart_window = std::chrono::milliseconds(2000);
  const auto waited = now - session->paths.waited_from;
  // A caller we hear sends every few hundred milliseconds even when silent (DTX): a subscriber
  // that has brought nothing of it since the restart met the outage, however long it is given,
  // even when our publisher's restart came back.
  const bool caller_unheard = hearing_someone(*session) && session->paths.subscriber_arrivals &&
                              session->paths.subscriber_arrivals->count() == session->paths.subscriber_at_wait;
  if (caller_unheard || arrivals(*session) == session->paths.arrivals_at_wait) {
    if (waited < restart_window) return;
    session->paths.restart_again = true;
    session->media_back->fail(connection_error("nothing came back on the restarted paths"));
  } else if (waited >= restart_window + options_.stall_timeout) {
    (subscriber_quiet ? session->subscriber_phase : session->publisher_phase) = LinkPhase::Failed;
    session->media_back->fail(media_error(std::string("the ") + (subscriber_quiet ? "subscriber" : "publisher") +
                                          " connection did not come back"));
  }
}

std::uint64_t RtcTransport::arrivals(RtcSession& session) {
  std::uint64_t count = 0;
  if (session.paths.subscriber_arrivals) count += session.paths.subscriber_arrivals->count();
  if (session.paths.publisher_arrivals) count += session.paths.publisher_arrivals->count();
  return count;
}

bool RtcTransport::media_connected(const RtcSession& session) {
  // The publisher counts once offered; without a primary subscriber it is the primary.
  const bool publisher_needed = session.negotiation.offered() && session.subscriber_primary;
  return session.primary_phase() == LinkPhase::Up && (!publisher_needed || session.publisher_phase == LinkPhase::Up);
}

}  // namespace talvenne::room
