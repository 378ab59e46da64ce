// Watching a session's media paths: a live path that brings nothing from the server is taken for
// lost, and a resume waits until its paths carry packets again.
#include "room/engine.h"

namespace talvenne::room {

namespace asio = boost::asio;

asio::awaitable<void> Engine::watch_paths(std::weak_ptr<Engine> engine, std::weak_ptr<Session> session,
                                          std::shared_ptr<Clock> clock) {
  constexpr auto tick = std::chrono::milliseconds(250);
  for (;;) {
    co_await clock->sleep_for(tick);
    auto self = engine.lock();
    auto kept = session.lock();
    if (!self || !kept || kept->torn_down || self->phase_ == Phase::Closed) co_return;
    self->check_paths(kept);
  }
}

bool Engine::hearing_someone(const Session& session) const {
  for (const auto& [mid, track] : session.subscribed) {
    auto it = participants_.find(track.participant_sid);
    if (it == participants_.end()) continue;
    auto muted = it->second.tracks.find(track.track_sid);
    if (muted != it->second.tracks.end() && !muted->second && session.heard_mids.count(mid)) return true;
  }
  return false;
}

bool Engine::paths_quiet(const Session& session) {
  return session.subscriber_watch.quiet() || session.publisher_watch.quiet();
}

void Engine::check_paths(const std::shared_ptr<Session>& session) {
  if (!session->subscriber_arrivals) return;
  const auto now = options_.clock->now();
  // Live: a caller we hear, on a connection that came up; our microphone, published on this one.
  if (const auto sent = session->mic_sent->load(std::memory_order_relaxed); sent != session->mic_sent_seen) {
    session->mic_sent_seen = sent;
    session->mic_sent_at = now;
  }
  const bool subscriber_live = session->subscriber_was_up && hearing_someone(*session);
  const bool publisher_live = session->publisher_was_up && mic_ && session->published_sids.count(mic_->cid) > 0 &&
                              session->mic_sent_seen > 0 && now - session->mic_sent_at < options_.stall_timeout;
  const bool subscriber_quiet =
      session->subscriber_watch.sample(now, session->subscriber_arrivals->count(), subscriber_live);
  // A publisher not made yet is no path to watch.
  const bool publisher_quiet =
      session->publisher_arrivals &&
      session->publisher_watch.sample(now, session->publisher_arrivals->count(), publisher_live);
  if (session != session_) return;
  if (phase_ == Phase::Connected && (subscriber_quiet || publisher_quiet)) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(options_.stall_timeout).count();
    const std::string why = std::string("no media from the server for ") + std::to_string(ms) + " ms on the " +
                            (subscriber_quiet ? "subscriber" : "publisher") + " connection";
    // The signalling may be fine, but a resume restarts the media path: tried first.
    return connection_lost(session, why, true);
  }
  if (phase_ != Phase::Reconnecting || !session->media_back || !session->publisher_due_from) return;
  // Resuming: the subscriber comes back with the server's ICE restart; the publisher has no
  // restart of its own here, so a publisher still unheard well after that is gone for good (the
  // server has failed it) and only a full rejoin brings our audio back.
  // A path still stalled a while after the resume (its ICE restart may have failed with it)
  // is given up for a full rejoin, which starts the media afresh.
  if ((subscriber_quiet || publisher_quiet) && now - session->paths_waited_from >= 2 * options_.stall_timeout) {
    session->media_failed = true;
    session->media_back->fail(media_error("the media path did not come back"));
  } else if (subscriber_quiet) {
    session->publisher_due_from = now;
  } else if (!publisher_quiet) {
    if (media_connected(*session)) session->media_back->open();
  } else if (now - *session->publisher_due_from >= options_.stall_timeout) {
    session->media_failed = true;
    session->media_back->fail(media_error("the publisher connection is not heard from"));
  }
}

bool Engine::media_connected(const Session& session) {
  // The publisher counts once offered; without a primary subscriber it is the primary.
  const bool publisher_needed = session.publisher_offered && session.subscriber_primary;
  return session.primary_connected && (!publisher_needed || session.publisher_connected);
}

}  // namespace talvenne::room
