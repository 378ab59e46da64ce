#include "room/transport.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "room/deadline.h"

namespace talvenne::room {

namespace asio = boost::asio;
RtcTransport::RtcTransport(asio::any_io_executor owner, SignalUrl url, std::string token, RoomOptions options)
    : strand_(asio::make_strand(owner)),
      post_target_(std::make_shared<Strand>(strand_)),
      url_(std::move(url)),
      token_(std::move(token)),
      options_(std::move(options)),
      reconnects_(strand_),
      watches_(strand_) {
  if (!options_.clock) options_.clock = system_clock();
  if (!options_.reconnect_delay) options_.reconnect_delay = default_reconnect_delay;
}

Post RtcTransport::poster() const {
  return [target = std::weak_ptr<Strand>(post_target_)](std::function<void()> f) {
    if (auto strand = target.lock()) asio::post(*strand, std::move(f));
  };
}

std::string RtcTransport::identity_of(const std::string& sid) const {
  auto it = participants_.find(sid);
  return it == participants_.end() ? std::string{} : it->second.identity;
}

asio::awaitable<Done> RtcTransport::join() {
  auto self = shared_from_this();
  auto joined = co_await join_session();
  if (joined) {
    phase_ = Phase::Connected;
  } else {
    phase_ = Phase::Closed;
    events_.end();
  }
  co_return joined;
}

asio::awaitable<Done> RtcTransport::join_session() {
  auto self = shared_from_this();
  auto session = std::make_shared<RtcSession>(strand_);
  session->signal = std::make_shared<SignalClient>(strand_, options_.clock, options_.close_timeout);
  session_ = session;
  // The whole join races the deadline; at the deadline everything made so far is dropped. A join
  // that completes as the deadline comes is kept.
  // (Named, not made inside the co_await: GCC 12 destroys such temporaries twice.)
  std::function<void()> abort = [this, session] {
    if (kept_for_leave(*session))
      session->stop_waits(closed_error());
    else
      session->teardown(timeout_error("joining the room"));
  };
  auto steps = join_steps(session);
  auto& clock = *options_.clock;
  auto joined = co_await within(clock, clock.now() + options_.join_timeout, std::move(steps), std::move(abort));
  Done result = joined ? std::move(*joined) : Done(timeout_error("joining the room"));
  // The signalling connection may have dropped as the join finished: the loss was not taken
  // for one (the room was not connected yet), so the join fails.
  if (result && !session->signal->up()) result = connection_error("the signalling connection dropped");
  if (!result && !kept_for_leave(*session)) {
    session->teardown(result.error());
    if (session_ == session) session_.reset();
  }
  co_return result;
}

asio::awaitable<Done> RtcTransport::join_steps(std::shared_ptr<RtcSession> session) {
  auto self = shared_from_this();
  room_log()->debug("joining");
  auto joined = co_await session->signal->join(url_, token_);
  if (!joined) co_return std::move(joined).error();
  room_log()->debug("joined as {}", joined->participant().sid());
  if (session->torn_down) co_return closed_error();
  session->signal_joined = true;
  auto& join = *joined;

  local_sid_ = join.participant().sid();
  local_identity_ = join.participant().identity();
  room_name_ = join.room().name();
  room_sid_ = join.room().sid();
  server_node_ = join.server_info().node_id();
  participants_.clear();
  for (const auto& other : join.other_participants()) participants_[other.sid()] = participant_from(other);

  if (auto built = build_media(session, join); !built) co_return built;
  if (options_.stall_timeout.count() > 0) watches_.spawn(watch_paths(weak_from_this(), session, options_.clock));

  session->ping_interval =
      join.ping_interval() > 0 ? std::chrono::seconds(join.ping_interval()) : options_.ping_interval;
  session->ping_timeout = join.ping_timeout() > 0 ? std::chrono::seconds(join.ping_timeout()) : options_.ping_timeout;
  start_signal(session);

  subscribe_audio(*session, join.other_participants());
  // Without a primary subscriber the publisher carries everything and is offered at once; with a
  // track to follow, it connects (data channels only) while the subscriber does, and the track
  // is added to the connection already up.
  if (!session->subscriber_primary || options_.publish_soon || mic_) {
    if (auto built = ensure_publisher(session); !built) co_return built;
    negotiate_publisher(session);
  }
  if (auto up = co_await session->media_up.wait(); !up) co_return up;
  if (mic_) {
    if (auto published = co_await publish_on(session, *mic_); !published) co_return published;
  }
  // A deadline that stopped the join tore the session down, even where the last step succeeded.
  if (session->torn_down) co_return closed_error();
  co_return Done();
}

void RtcTransport::start_signal(const std::shared_ptr<RtcSession>& session) {
  // Weak: the session holds these, and the room must be able to go with its executor.
  std::weak_ptr<RtcTransport> alive = weak_from_this();
  std::weak_ptr<RtcSession> weak = session;
  session->signal->start(
      [this, alive, weak](livekit::SignalResponse message) {
        auto self = alive.lock();
        if (auto session = weak.lock(); self && session) on_signal(session, std::move(message));
      },
      [this, alive, weak](std::string why) {
        auto self = alive.lock();
        if (auto session = weak.lock(); self && session) connection_lost(session, why, true);
      },
      session->ping_interval, session->ping_timeout);
}

asio::awaitable<Done> RtcTransport::resume_session(std::shared_ptr<RtcSession> session) {
  auto self = shared_from_this();
  session->signal = std::make_shared<SignalClient>(strand_, options_.clock, options_.close_timeout);
  std::function<void()> abort = [this, session, signal = session->signal] {
    if (kept_for_leave(*session)) {
      session->stop_waits(closed_error());
    } else {
      signal->abort();
      if (session->media_back) session->media_back->fail(timeout_error("resuming the session"));
    }
  };
  auto steps = resume_steps(session);
  auto& clock = *options_.clock;
  auto resumed = co_await within(clock, clock.now() + options_.join_timeout, std::move(steps), std::move(abort));
  Done result = resumed ? std::move(*resumed) : Done(timeout_error("resuming the session"));
  if (result && !session->signal->up()) result = connection_error("the resumed connection dropped");
  session->media_back.reset();
  if (!result && !kept_for_leave(*session)) session->signal->abort();
  co_return result;
}

asio::awaitable<Done> RtcTransport::resume_steps(std::shared_ptr<RtcSession> session) {
  auto self = shared_from_this();
  auto resumed = co_await session->signal->resume(url_, token_, local_sid_);
  if (!resumed) co_return std::move(resumed).error();
  if (session->torn_down) co_return closed_error();
  start_signal(session);
  // The server restarts ICE on the subscriber with a new offer, answered as any offer; ours is
  // restarted as the reference SDKs do on a resume, when the server failed a path or ours is dead
  // or down (pion keeps a failed agent failed until ICE restarts). The resume waits
  // for the media: after a stall, the paths must carry packets again too, and a restarted
  // publisher must be connected again (down until its state says so).
  const bool restarting = session->publisher && (std::exchange(session->paths.server_failed_media, false) ||
                                                 publisher_dead(*session) || session->publisher_phase != LinkPhase::Up);
  if (restarting) {
    if (session->publisher_phase == LinkPhase::Up) session->publisher_phase = LinkPhase::Down;
    session->negotiation.restart_ice();
    negotiate_publisher(session);
  }
  if (restarting || !media_connected(*session) || session->paths.quiet()) {
    if (session->media_failed()) co_return media_error("the media connection failed");
    session->media_back = std::make_shared<Gate>(strand_);
    session->paths.publisher_due_from = session->paths.waited_from = options_.clock->now();
    session->paths.arrivals_at_wait = arrivals(*session);
    session->paths.subscriber_at_wait =
        session->paths.subscriber_arrivals ? session->paths.subscriber_arrivals->count() : 0;
    auto back = session->media_back;
    auto up = co_await back->wait();
    session->paths.publisher_due_from.reset();
    if (!up) co_return up;
  }
  if (session->mute_unsent && mic_) {
    session->mute_unsent = false;
    livekit::SignalRequest request;
    request.mutable_mute()->set_sid(mic_->sid);
    request.mutable_mute()->set_muted(mic_->track->muted());
    session->signal->send(request);
  }
  co_return Done();
}

void RtcTransport::connection_lost(const std::shared_ptr<RtcSession>& session, const std::string& why,
                                   bool signal_only) {
  if (session != session_) return;
  // A join or resume under way fails at once: it cannot finish over a connection that is gone
  // (a failed media connection is also marked for the resume to see).
  if (phase_ == Phase::Joining || phase_ == Phase::Reconnecting) return session->stop_waits(connection_error(why));
  if (phase_ != Phase::Connected) return;
  room_log()->warn("room connection lost: {}", why);
  phase_ = Phase::Reconnecting;
  const bool reported = std::exchange(session->paths.stall_reported, false);
  if (signal_only && !session->media_failed()) {
    // The media stays for a resume.
    session->signal->abort();
  } else {
    session_.reset();
    session->teardown(connection_error(why));
  }
  // A stall already said so.
  if (!reported) events_.push(Reconnecting{});
  reconnects_.spawn(reconnect());
}

asio::awaitable<void> RtcTransport::reconnect() {
  auto self = shared_from_this();
  // What the owner has been told of the room: a resume's updates are reported as they come, the
  // list of a join that then failed is not.
  auto known = participants_;
  const auto known_room = std::pair(room_sid_, server_node_);
  // A resume whose restarted paths found the network still dead is followed by the next at once
  // (transport_paths.cpp), for as long as the pauses between attempts would have lasted; then
  // the attempts go on with their pauses.
  auto restarts_until = options_.clock->now();
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto delay = options_.reconnect_delay(attempt);
    if (!delay) break;
    restarts_until += *delay;
  }
  bool at_once = false;
  for (int attempt = 0;; ++attempt) {
    auto delay = options_.reconnect_delay(attempt);
    if (!delay) break;
    // Closing cancels this task: the sleep or the join in progress ends it.
    if (!std::exchange(at_once, false)) co_await options_.clock->sleep_for(*delay);
    if (phase_ != Phase::Reconnecting) co_return;
    // A resume first, as the reference SDKs do: same participant, same media, nobody sees a
    // leave. While the server cannot be reached it is tried again; once refused, or once the
    // media failed, the session goes and the full rejoin follows at once.
    if (auto kept = session_) {
      auto resumed = co_await resume_session(kept);
      if (phase_ != Phase::Reconnecting) co_return;
      known = participants_;
      if (resumed) {
        phase_ = Phase::Connected;
        events_.push(Reconnected{});
        co_return;
      }
      // A refusal, or a network still dead for the restarted paths, is an answer, not a fault.
      if (resumed.error().kind == RoomErrorKind::NotResumed || kept->paths.restart_again)
        room_log()->info("resume attempt {}: {}", attempt + 1, resumed.error().message);
      else
        room_log()->warn("resume attempt {} failed: {}", attempt + 1, resumed.error().message);
      // A server that asked for a new join mid-resume has closed the session: no resume again.
      const bool resumable =
          resumed.error().kind == RoomErrorKind::Connection && !kept->media_failed() && !kept->rejoin_asked;
      if (resumable && std::exchange(kept->paths.restart_again, false) && options_.clock->now() < restarts_until) {
        at_once = true;
        --attempt;
        continue;
      }
      if (resumable) continue;
      if (session_ == kept) session_.reset();
      kept->teardown(resumed.error());
    }
    auto joined = co_await join_session();
    if (phase_ != Phase::Reconnecting) co_return;
    if (joined) {
      phase_ = Phase::Connected;
      events_.push(Reconnected{});
      report_rejoin(known, known_room);
      co_return;
    }
    room_log()->warn("rejoin attempt {} failed: {}", attempt + 1, joined.error().message);
    // A refused token will not be taken on the next try either.
    if (joined.error().kind == RoomErrorKind::Refused) break;
  }
  finish("SignalClose");
}

void RtcTransport::report_rejoin(const std::map<std::string, Participant>& known,
                                 const std::pair<std::string, std::string>& room_before) {
  // Compared by identity: whoever rejoined has a new sid.
  std::set<std::string> before, present;
  for (const auto& [sid, p] : known) before.insert(p.identity);
  for (const auto& [sid, p] : participants_) present.insert(p.identity);
  // The same room on the same server: its list is the server's word. A room made anew, or on a
  // server started anew (its node id is made at each start; a room kept in a shared store keeps
  // its sid), fills up as everyone rejoins at their own pace: whoever is missing yet is awaited.
  const bool same_room = std::pair(room_sid_, server_node_) == room_before;
  const auto until = options_.clock->now() + options_.return_timeout;
  bool awaiting = false;
  for (const auto& identity : before) {
    if (present.count(identity)) continue;
    if (same_room || options_.return_timeout.count() <= 0) {
      events_.push(ParticipantDisconnected{identity});
    } else {
      awaited_[identity] = Awaited{until};
      awaiting = true;
    }
  }
  for (const auto& identity : present) {
    // Someone awaited since an earlier rejoin is back; none was reported gone.
    if (awaited_.erase(identity) == 0 && !before.count(identity)) events_.push(ParticipantConnected{identity});
  }
  if (awaiting) watches_.spawn(expire_awaited(weak_from_this(), options_.clock, until));
}

asio::awaitable<void> RtcTransport::expire_awaited(std::weak_ptr<RtcTransport> transport, std::shared_ptr<Clock> clock,
                                                   Clock::steady_time until) {
  co_await clock->sleep_until(until);
  auto self = transport.lock();
  if (!self || self->phase_ == Phase::Closed) co_return;
  const auto now = clock->now();
  for (auto it = self->awaited_.begin(); it != self->awaited_.end();) {
    if (it->second.until > now) {
      ++it;
      continue;
    }
    self->events_.push(ParticipantDisconnected{it->first});
    it = self->awaited_.erase(it);
  }
}

bool RtcTransport::kept_for_leave(const RtcSession& session) const {
  return phase_ == Phase::Closed && session.signal_joined && !session.torn_down && session.signal->up();
}

void RtcTransport::end_room(std::optional<std::string> reason) {
  phase_ = Phase::Closed;
  reconnects_.cancel();
  watches_.cancel();
  if (auto session = std::exchange(session_, nullptr)) session->teardown(closed_error());
  if (reason) events_.push(Disconnected{std::move(*reason)});
  events_.end();
}

void RtcTransport::finish(std::string reason) {
  if (phase_ != Phase::Closed) end_room(std::move(reason));
}

asio::awaitable<void> RtcTransport::close() { co_await leave_room("ClientInitiated"); }

asio::awaitable<void> RtcTransport::leave_room(std::optional<std::string> reason) {
  auto self = shared_from_this();
  if (phase_ == Phase::Closed) co_return;
  phase_ = Phase::Closed;
  // A reconnect under way ends first, so nothing works on the session while we leave it; what it
  // had joined stays up for the leave.
  reconnects_.cancel();
  try {
    co_await reconnects_.idle();
  } catch (const boost::system::system_error&) {
    // A close that is itself cancelled still ends the room.
  }
  // The server is told whenever a connection has joined, also one still setting up its media
  // (in a rejoin) or a resumed one: otherwise it keeps us in the room until it notices us gone.
  if (auto session = session_; session && kept_for_leave(*session)) {
    livekit::SignalRequest request;
    request.mutable_leave()->set_reason(livekit::CLIENT_INITIATED);
    request.mutable_leave()->set_action(livekit::LeaveRequest::DISCONNECT);
    session->signal->send(request);
    co_await session->signal->close();
  }
  end_room(std::move(reason));
}

void RtcTransport::drop() {
  if (phase_ == Phase::Closed) return;
  // Nobody reads the events any more; the leave still goes out.
  events_.end();
  asio::co_spawn(strand_, leave_room(std::nullopt), asio::detached);
}

}  // namespace talvenne::room
