#include "room/engine.h"

// GCC 12 takes the coroutine frames of Asio for mismatched new/delete; a known false alarm.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <random>

#include "base/log.h"
#include "room/data_packets.h"
#include "room/deadline.h"
#include "room/media_runtime.h"
#include "room/playout.h"

namespace talvenne::room {

namespace asio = boost::asio;
using Done = Result<void, RoomError>;

namespace {

auto room_log() { return log::logger(log::room_target); }

// Opus at 48 kHz as the publisher sends it; no RED.
constexpr const char* opus_rtp_caps =
    "application/x-rtp,media=audio,encoding-name=OPUS,payload=111,clock-rate=48000,encoding-params=(string)2,"
    "minptime=(string)10,useinbandfec=(string)1";

// The pipeline's bus is never polled: warnings and errors go to the log, a new latency is
// applied on the strand (as an application must), the rest is dropped.
struct BusHook {
  Post post;
  std::shared_ptr<GWeakRef> pipeline;
};
GstBusSyncReply on_bus_message(GstBus*, GstMessage* message, gpointer data) {
  if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_LATENCY) {
    auto* hook = static_cast<BusHook*>(data);
    hook->post([pipeline = hook->pipeline] {
      if (auto* bin = static_cast<GstBin*>(g_weak_ref_get(pipeline.get()))) {
        gst_bin_recalculate_latency(bin);
        gst_object_unref(bin);
      }
    });
  }
  if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR || GST_MESSAGE_TYPE(message) == GST_MESSAGE_WARNING) {
    GError* error = nullptr;
    gchar* debug = nullptr;
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR)
      gst_message_parse_error(message, &error, &debug);
    else
      gst_message_parse_warning(message, &error, &debug);
    room_log()->warn("media: {} ({})", error ? error->message : "?", GST_OBJECT_NAME(GST_MESSAGE_SRC(message)));
    if (error) g_error_free(error);
    g_free(debug);
  }
  // A handler that drops a message owns it: kept, it would hold its source element alive.
  gst_message_unref(message);
  return GST_BUS_DROP;
}

}  // namespace

Session::~Session() { teardown(closed_error()); }

void Session::stop_waits(const RoomError& why) {
  media_up.fail(why);
  reliable_open.fail(why);
  for (auto& [cid, gate] : pending_tracks) gate->fail(why);
  if (media_back) media_back->fail(why);
}

void Session::teardown(const RoomError& why) {
  if (torn_down) return;
  torn_down = true;
  if (signal) signal->abort();
  stop_waits(why);
  if (pipeline) gst_element_set_state(pipeline, GST_STATE_NULL);
  publisher.reset();
  subscriber.reset();
  playout.reset();
  if (pipeline) gst_object_unref(pipeline);
  pipeline = nullptr;
  mic_volume = nullptr;
}

Engine::Engine(asio::any_io_executor owner, SignalUrl url, std::string token, RoomOptions options)
    : strand_(asio::make_strand(owner)),
      url_(std::move(url)),
      token_(std::move(token)),
      options_(std::move(options)),
      reconnects_(strand_),
      watches_(strand_) {
  if (!options_.clock) options_.clock = system_clock();
  if (!options_.reconnect_delay) options_.reconnect_delay = default_reconnect_delay;
}

std::string Engine::identity_of(const std::string& sid) const {
  auto it = participants_.find(sid);
  return it == participants_.end() ? std::string{} : it->second.identity;
}

asio::awaitable<Done> Engine::join() {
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

asio::awaitable<Done> Engine::join_session() {
  auto self = shared_from_this();
  auto session = std::make_shared<Session>(strand_);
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

asio::awaitable<Done> Engine::join_steps(std::shared_ptr<Session> session) {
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
  participants_.clear();
  for (const auto& other : join.other_participants()) participants_[other.sid()] = participant_from(other);

  if (auto built = build_media(*session, join); !built) co_return built;
  if (options_.stall_timeout.count() > 0) watches_.spawn(watch_paths(weak_from_this(), session, options_.clock));

  session->ping_interval =
      join.ping_interval() > 0 ? std::chrono::seconds(join.ping_interval()) : options_.ping_interval;
  session->ping_timeout = join.ping_timeout() > 0 ? std::chrono::seconds(join.ping_timeout()) : options_.ping_timeout;
  start_signal(session);

  subscribe_audio(*session, join.other_participants());
  // Without a primary subscriber the publisher carries everything and is offered at once; with a
  // track to follow, it connects (data channels only) while the subscriber does, and the track
  // is added to the connection already up.
  if (!session->subscriber_primary || options_.publish_soon || mic_) negotiate_publisher(session);
  if (auto up = co_await session->media_up.wait(); !up) co_return up;
  if (mic_) {
    if (auto published = co_await publish_on(session, *mic_); !published) co_return published;
  }
  // A deadline that stopped the join tore the session down, even where the last step succeeded.
  if (session->torn_down) co_return closed_error();
  co_return Done();
}

void Engine::start_signal(const std::shared_ptr<Session>& session) {
  auto self = shared_from_this();
  std::weak_ptr<Session> weak = session;
  session->signal->start(
      [this, self, weak](livekit::SignalResponse message) {
        if (auto session = weak.lock()) on_signal(session, std::move(message));
      },
      [this, self, weak](std::string why) {
        if (auto session = weak.lock()) connection_lost(session, why, true);
      },
      session->ping_interval, session->ping_timeout);
}

Engine::Participant Engine::participant_from(const livekit::ParticipantInfo& info) {
  Participant participant{info.identity(), info.version(), {}};
  for (const auto& track : info.tracks()) participant.tracks[track.sid()] = track.muted();
  return participant;
}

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
  if (!session->subscriber_arrivals || !session->publisher_arrivals) return;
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
  const bool publisher_quiet =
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

asio::awaitable<Done> Engine::resume_session(std::shared_ptr<Session> session) {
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

asio::awaitable<Done> Engine::resume_steps(std::shared_ptr<Session> session) {
  auto self = shared_from_this();
  auto resumed = co_await session->signal->resume(url_, token_, local_sid_);
  if (!resumed) co_return std::move(resumed).error();
  if (session->torn_down) co_return closed_error();
  start_signal(session);
  // The server restarts ICE on the subscriber with a new offer, answered as any offer. webrtcbin
  // 1.22 cannot restart ICE on an offer of its own, so a publisher that lost its connection is
  // not restarted: the resume waits for the media and, failing that, the full rejoin follows.
  // After a stall, the paths must carry packets again too.
  if (!media_connected(*session) || paths_quiet(*session)) {
    if (session->media_failed) co_return media_error("the media connection failed");
    session->media_back = std::make_shared<Gate>(strand_);
    session->publisher_due_from = session->paths_waited_from = options_.clock->now();
    auto back = session->media_back;
    auto up = co_await back->wait();
    session->publisher_due_from.reset();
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

Done Engine::build_media(Session& session, const livekit::JoinResponse& join) {
  ensure_media_engine();
  session.subscriber_primary = join.subscriber_primary();
  session.pipeline = gst_pipeline_new(nullptr);
  gst_object_ref_sink(session.pipeline);
  count_media_pipeline(session.pipeline);
  Post post = [strand = strand_](std::function<void()> f) { asio::post(strand, std::move(f)); };
  auto weak_pipeline = std::shared_ptr<GWeakRef>(new GWeakRef, [](GWeakRef* ref) {
    g_weak_ref_clear(ref);
    delete ref;
  });
  g_weak_ref_init(weak_pipeline.get(), session.pipeline);
  GstBus* bus = gst_element_get_bus(session.pipeline);
  gst_bus_set_sync_handler(bus, on_bus_message, new BusHook{post, weak_pipeline},
                           [](gpointer data) { delete static_cast<BusHook*>(data); });
  gst_object_unref(bus);

  std::optional<std::string> speakers;
  if (options_.speakers) speakers = options_.speakers->playout();
  session.playout = std::make_shared<Playout>(session.pipeline, speakers, options_.jitter_buffer);

  std::vector<IceServerEntry> servers;
  for (const auto& server : join.ice_servers())
    servers.push_back({{server.urls().begin(), server.urls().end()}, server.username(), server.credential()});
  IceSettings ice;
  ice.servers = webrtcbin_ice_servers(servers);
  ice.relay_only = join.client_configuration().force_relay() == livekit::ENABLED;
  ice.loopback = is_loopback_host(url_.host);

  auto self = shared_from_this();
  std::weak_ptr<Session> weak = session_;
  auto callbacks = [&](livekit::SignalTarget target) {
    PeerConnection::Callbacks c;
    c.ice_candidate = [this, self, weak, target](IceCandidate candidate) {
      auto session = weak.lock();
      if (!session || session->torn_down) return;
      livekit::SignalRequest request;
      request.mutable_trickle()->set_candidateinit(candidate_json(candidate));
      request.mutable_trickle()->set_target(target);
      session->signal->send(request);
    };
    c.state = [this, self, weak, target](GstWebRTCPeerConnectionState state) {
      auto session = weak.lock();
      if (!session || session->torn_down) return;
      const bool primary = (target == livekit::SUBSCRIBER) == session->subscriber_primary;
      const bool connected = state == GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED;
      room_log()->debug("{} connection state {}", target == livekit::SUBSCRIBER ? "subscriber" : "publisher",
                        static_cast<int>(state));
      (primary ? session->primary_connected : session->publisher_connected) = connected;
      if (connected) (target == livekit::SUBSCRIBER ? session->subscriber_was_up : session->publisher_was_up) = true;
      if (connected && primary) session->media_up.open();
      if (session->media_back && media_connected(*session) && !paths_quiet(*session)) session->media_back->open();
      if (state == GST_WEBRTC_PEER_CONNECTION_STATE_FAILED) {
        const char* why =
            target == livekit::SUBSCRIBER ? "subscriber connection failed" : "publisher connection failed";
        session->media_failed = true;
        if (session->media_back) session->media_back->fail(media_error(why));
        connection_lost(session, why, false);
      }
    };
    // Only the channels that carry DataPackets are read: others (such as the server's
    // `_data_track`) carry something else.
    c.data = [this, self](std::string label, std::string bytes) {
      if (label == "_reliable" || label == "_lossy") on_data(bytes);
    };
    c.channel_open = [weak](std::string label) {
      if (auto session = weak.lock(); session && label == "_reliable") session->reliable_open.open();
    };
    c.audio_track = [this, self, weak](std::string mid) {
      if (auto session = weak.lock(); session && !session->torn_down) on_audio_track(session, mid);
    };
    return c;
  };
  auto publisher =
      PeerConnection::create(session.pipeline, "publisher", ice, nullptr, post, callbacks(livekit::PUBLISHER));
  if (!publisher) return std::move(publisher).error();
  session.publisher = std::move(*publisher);
  auto subscriber = PeerConnection::create(session.pipeline, "subscriber", ice, session.playout, post,
                                           callbacks(livekit::SUBSCRIBER));
  if (!subscriber) return std::move(subscriber).error();
  session.subscriber = std::move(*subscriber);
  session.subscriber_arrivals.emplace(session.subscriber->element());
  session.publisher_arrivals.emplace(session.publisher->element());
  session.subscriber_watch = StallWatch(options_.stall_timeout);
  session.publisher_watch = StallWatch(options_.stall_timeout);
  if (gst_element_set_state(session.pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
    return media_error("the pipeline does not start");
  // The data channels exist before the first offer, so it carries an m=application.
  session.publisher->create_data_channel("_reliable", true, std::nullopt);
  session.publisher->create_data_channel("_lossy", false, 0);
  return Done();
}

void Engine::negotiate_publisher(const std::shared_ptr<Session>& session) {
  if (session->offering) {
    session->offer_again = true;
    return;
  }
  session->offering = true;
  session->publisher_offered = true;
  std::weak_ptr<Session> weak = session;
  session->publisher->offer([weak](Result<std::string, RoomError> sdp) {
    auto session = weak.lock();
    if (!session || session->torn_down) return;
    if (!sdp) {
      room_log()->warn("publisher offer: {}", sdp.error().message);
      session->offering = false;
      return;
    }
    livekit::SignalRequest request;
    auto* offer = request.mutable_offer();
    offer->set_type("offer");
    // Older servers take a bundle-only m-line on port 0 as rejected and never open its data channel.
    offer->set_sdp(bundled_on_port_9(*sdp));
    offer->set_id(++session->offer_id);
    room_log()->debug("publisher offer {} out", session->offer_id);
    session->signal->send(request);
  });
}

void Engine::on_signal(const std::shared_ptr<Session>& session, livekit::SignalResponse message) {
  if (session != session_ || session->torn_down) return;
  using M = livekit::SignalResponse;
  std::weak_ptr<Session> weak = session;
  switch (message.message_case()) {
    case M::kOffer: answer_subscriber(session, message.offer()); break;
    case M::kAnswer:
      session->publisher->apply_answer(message.answer().sdp(), [this, weak](Done applied) {
        auto session = weak.lock();
        if (!session || session->torn_down) return;
        session->offering = false;
        if (!applied) room_log()->warn("publisher answer: {}", applied.error().message);
        if (session->offer_again) {
          session->offer_again = false;
          negotiate_publisher(session);
        }
      });
      break;
    case M::kTrickle: {
      auto candidate = parse_candidate_json(message.trickle().candidateinit());
      if (!candidate) break;
      auto& pc = message.trickle().target() == livekit::SUBSCRIBER ? session->subscriber : session->publisher;
      pc->add_candidate(*candidate);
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
        // RESUME keeps the media for a resume; RECONNECT asks for a full rejoin.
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

void Engine::answer_subscriber(const std::shared_ptr<Session>& session, const livekit::SessionDescription& offer) {
  const auto id = offer.id();
  auto tracks = mid_tracks(offer.sdp());
  // A track that ended or gave its m-line to another one stops playing here.
  for (const auto& [mid, track] : session->subscribed) {
    auto now = tracks.find(mid);
    if (now == tracks.end() || now->second.track_sid != track.track_sid) {
      session->subscriber->end_streams(mid);
      session->heard_mids.erase(mid);
    }
  }
  session->subscribed = std::move(tracks);
  auto kept = receiving_only(strip_codec(offer.sdp(), "red"));
  std::weak_ptr<Session> weak = session;
  auto self = shared_from_this();
  session->subscriber->answer(
      kept.sdp, [this, self, weak, id, inactive = std::move(kept.inactive_mids)](Result<std::string, RoomError> sdp) {
        auto session = weak.lock();
        if (!session || session->torn_down) return;
        // The server would wait for the answer and then ask for a full reconnect: lost now instead,
        // and a join in progress fails now.
        if (!sdp) {
          room_log()->warn("subscriber answer: {}", sdp.error().message);
          if (phase_ == Phase::Connected)
            return connection_lost(session, "subscriber answer: " + sdp.error().message, false);
          if (phase_ == Phase::Reconnecting && session == session_) {
            // A resume cannot go on without the subscriber: the full rejoin follows.
            session->media_failed = true;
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
      });
}

void Engine::on_participants(const livekit::ParticipantUpdate& update) {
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
      events_.push(ParticipantConnected{info.identity()});
    } else if (info.version() >= it->second.version) {
      it->second.version = info.version();
      if (!info.identity().empty()) it->second.identity = info.identity();
      it->second.tracks = participant_from(info).tracks;
    }
  }
}

void Engine::subscribe_audio(Session& session,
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

void Engine::on_data(const std::string& bytes) {
  if (phase_ == Phase::Closed) return;
  auto event = decode_data_packet(bytes, [this](const std::string& sid) { return identity_of(sid); });
  if (event) events_.push(std::move(*event));
}

void Engine::on_audio_track(const std::shared_ptr<Session>& session, const std::string& mid) {
  session->heard_mids.insert(mid);
  TrackSubscribed event;
  if (auto it = session->subscribed.find(mid); it != session->subscribed.end()) {
    event.track_sid = it->second.track_sid;
    event.identity = identity_of(it->second.participant_sid);
  }
  if (event.identity.empty()) room_log()->warn("remote audio on m-line {} of an unknown participant", mid);
  events_.push(std::move(event));
}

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
  track->bind([weak, strand = strand_](bool muted) {
    asio::post(strand, [weak, muted] {
      if (auto self = weak.lock()) self->apply_mute(muted);
    });
  });
  co_return Done();
}

asio::awaitable<Done> Engine::publish_on(std::shared_ptr<Session> session, Microphone& mic) {
  auto self = shared_from_this();
  // Microphone to Opus RTP; the volume element is where mute silences it. The SSRC is chosen
  // here so the offer can announce it before the first packet has set the pad's caps: without
  // it the server cannot tell which m-line our packets belong to.
  static thread_local std::mt19937 random{std::random_device{}()};
  const std::uint32_t ssrc = random() | 1u;
  const std::string rtp_caps = std::string(opus_rtp_caps) + ",ssrc=(uint)" + std::to_string(ssrc);
  const std::string description = mic.track->device()->capture() +
                                  " ! audioconvert ! audioresample ! audio/x-raw,rate=48000,channels=1"
                                  " ! volume name=mic_volume ! opusenc inband-fec=true dtx=true bitrate=32000"
                                  " frame-size=20 ! rtpopuspay pt=111 ssrc=" +
                                  std::to_string(ssrc) + " ! capsfilter caps=\"" + rtp_caps + "\"";
  GError* parse_error = nullptr;
  GstElement* bin = gst_parse_bin_from_description(description.c_str(), TRUE, &parse_error);
  if (!bin) {
    std::string text = parse_error ? parse_error->message : "cannot be made";
    if (parse_error) g_error_free(parse_error);
    co_return no_audio_device_error("the microphone: " + text);
  }
  session->mic_volume = gst_bin_get_by_name(GST_BIN(bin), "mic_volume");
  if (session->mic_volume) {
    g_object_set(session->mic_volume, "mute", mic.track->muted() ? TRUE : FALSE, nullptr);
    gst_object_unref(session->mic_volume);  // the bin keeps it alive
  }
  gst_bin_add(GST_BIN(session->pipeline), bin);
  GstCaps* caps = gst_caps_from_string(rtp_caps.c_str());
  GstRef<GstPad> sink = session->publisher->request_send_pad(caps);
  gst_caps_unref(caps);
  // The server binds our RTP to the track by the cid: the track id the offer's msid carries.
  if (sink) mic.cid = PeerConnection::track_id(sink.get());
  GstPad* src = gst_element_get_static_pad(bin, "src");
  const bool linked = sink && src && !mic.cid.empty() && gst_pad_link(src, sink.get()) == GST_PAD_LINK_OK;
  if (linked) count_buffers(src, session->mic_sent);
  if (src) gst_object_unref(src);
  if (!linked) co_return media_error("the microphone cannot be linked to the publisher");
  if (gst_element_sync_state_with_parent(bin) == FALSE)
    co_return no_audio_device_error("the microphone does not start");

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
  if (session_->mic_volume) g_object_set(session_->mic_volume, "mute", muted ? TRUE : FALSE, nullptr);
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
  if (code > 15) co_return media_error("DTMF code " + std::to_string(code) + " is out of range");
  if (phase_ != Phase::Connected || !session_) co_return connection_error("the room is reconnecting");
  auto session = session_;
  // Data goes out on the publisher, which may not have been offered yet.
  if (!session->publisher_offered) negotiate_publisher(session);
  auto& clock = *options_.clock;
  auto open = co_await within(clock, clock.now() + options_.join_timeout, session->reliable_open.wait());
  if (!open) co_return timeout_error("sending DTMF");
  if (!*open) co_return std::move(*open);
  if (session->torn_down) co_return closed_error();
  if (!session->publisher->send("_reliable", encode_sip_dtmf(code, digit, ++sequence_)))
    co_return media_error("the data channel did not take the DTMF tone");
  co_return Done();
}

void Engine::connection_lost(const std::shared_ptr<Session>& session, const std::string& why, bool signal_only) {
  if (session != session_) return;
  // A join or resume under way fails at once: it cannot finish over a connection that is gone
  // (a failed media connection is also marked for the resume to see).
  if (phase_ == Phase::Joining || phase_ == Phase::Reconnecting) return session->stop_waits(connection_error(why));
  if (phase_ != Phase::Connected) return;
  room_log()->warn("room connection lost: {}", why);
  phase_ = Phase::Reconnecting;
  if (signal_only && !session->media_failed) {
    // The media stays for a resume.
    session->signal->abort();
  } else {
    session_.reset();
    session->teardown(connection_error(why));
  }
  events_.push(Reconnecting{});
  reconnects_.spawn(reconnect());
}

asio::awaitable<void> Engine::reconnect() {
  auto self = shared_from_this();
  auto before = participants_;
  for (int attempt = 0;; ++attempt) {
    auto delay = options_.reconnect_delay(attempt);
    if (!delay) break;
    // Closing cancels this task: the sleep or the join in progress ends it.
    co_await options_.clock->sleep_for(*delay);
    if (phase_ != Phase::Reconnecting) co_return;
    // A resume first, as the reference SDKs do: same participant, same media, nobody sees a
    // leave. While the server cannot be reached it is tried again; once refused, or once the
    // media failed, the session goes and the full rejoin follows at once.
    if (auto kept = session_) {
      auto resumed = co_await resume_session(kept);
      if (phase_ != Phase::Reconnecting) co_return;
      if (resumed) {
        phase_ = Phase::Connected;
        events_.push(Reconnected{});
        co_return;
      }
      if (resumed.error().kind == RoomErrorKind::NotResumed)
        room_log()->info("resume attempt {}: {}", attempt + 1, resumed.error().message);
      else
        room_log()->warn("resume attempt {} failed: {}", attempt + 1, resumed.error().message);
      if (resumed.error().kind == RoomErrorKind::Connection && !kept->media_failed) continue;
      if (session_ == kept) session_.reset();
      kept->teardown(resumed.error());
    }
    auto joined = co_await join_session();
    if (phase_ != Phase::Reconnecting) co_return;
    if (joined) {
      phase_ = Phase::Connected;
      events_.push(Reconnected{});
      for (const auto& [sid, p] : before)
        if (!participants_.count(sid)) events_.push(ParticipantDisconnected{p.identity});
      for (const auto& [sid, p] : participants_)
        if (!before.count(sid)) events_.push(ParticipantConnected{p.identity});
      co_return;
    }
    room_log()->warn("rejoin attempt {} failed: {}", attempt + 1, joined.error().message);
    // A refused token will not be taken on the next try either.
    if (joined.error().kind == RoomErrorKind::Refused) break;
  }
  finish("SignalClose");
}

bool Engine::kept_for_leave(const Session& session) const {
  return phase_ == Phase::Closed && session.signal_joined && !session.torn_down && session.signal->up();
}

void Engine::end_room(std::optional<std::string> reason) {
  phase_ = Phase::Closed;
  reconnects_.cancel();
  watches_.cancel();
  if (auto session = std::exchange(session_, nullptr)) session->teardown(closed_error());
  if (reason) events_.push(Disconnected{std::move(*reason)});
  events_.end();
}

void Engine::finish(std::string reason) {
  if (phase_ != Phase::Closed) end_room(std::move(reason));
}

asio::awaitable<void> Engine::close() { co_await leave_room("ClientInitiated"); }

asio::awaitable<void> Engine::leave_room(std::optional<std::string> reason) {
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

void Engine::drop() {
  if (phase_ == Phase::Closed) return;
  // Nobody reads the events any more; the leave still goes out.
  events_.end();
  asio::co_spawn(strand_, leave_room(std::nullopt), asio::detached);
}

}  // namespace talvenne::room
