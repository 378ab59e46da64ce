#include "room/engine.h"

// GCC 12 takes the coroutine frames of Asio for mismatched new/delete; a known false alarm.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <random>

#include "room/data_packets.h"
#include "base/log.h"
#include "room/media_runtime.h"
#include "room/reconnect_policy.h"

namespace talvenne::room {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

namespace {

auto room_log() { return log::logger(log::room_target); }

// Opus at 48 kHz as the publisher sends it; no RED.
constexpr const char* opus_rtp_caps =
    "application/x-rtp,media=audio,encoding-name=OPUS,payload=111,clock-rate=48000,encoding-params=(string)2,"
    "minptime=(string)10,useinbandfec=(string)1";

std::string random_id(std::string_view prefix) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string out(prefix);
  for (int i = 0; i < 12; ++i) out.push_back(digits[random() % 36]);
  return out;
}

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
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) gst_message_parse_error(message, &error, &debug);
    else gst_message_parse_warning(message, &error, &debug);
    room_log()->warn("media: {} ({})", error ? error->message : "?", GST_OBJECT_NAME(GST_MESSAGE_SRC(message)));
    if (error) g_error_free(error);
    g_free(debug);
  }
  return GST_BUS_DROP;
}

}  // namespace

Session::~Session() { teardown(closed_error()); }

void Session::teardown(const RoomError& why) {
  if (torn_down) return;
  torn_down = true;
  if (signal) signal->abort();
  media_up.fail(why);
  reliable_open.fail(why);
  for (auto& [cid, gate] : pending_tracks) gate->fail(why);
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
      sink_(owner),
      url_(std::move(url)),
      token_(std::move(token)),
      options_(options),
      reconnect_timer_(strand_) {}

std::string Engine::identity_of(const std::string& sid) const {
  auto it = participants_.find(sid);
  return it == participants_.end() ? std::string{} : it->second.identity;
}

asio::awaitable<std::optional<RoomError>> Engine::join() {
  auto self = shared_from_this();
  auto error = co_await join_session(Clock::now() + options_.join_timeout);
  if (error) {
    phase_ = Phase::Closed;
    sink_.end();
  } else {
    phase_ = Phase::Connected;
  }
  co_return error;
}

asio::awaitable<std::optional<RoomError>> Engine::join_session(Clock::time_point deadline) {
  auto self = shared_from_this();
  auto session = std::make_shared<Session>(strand_);
  session->signal = std::make_shared<SignalClient>(strand_);
  session_ = session;

  // The whole join races one timer: at the deadline everything made so far is dropped.
  bool timed_out = false;
  asio::steady_timer deadline_timer(strand_, deadline);
  deadline_timer.async_wait([session, &timed_out](boost::system::error_code ec) {
    if (ec) return;
    timed_out = true;
    session->teardown(timeout_error("joining the room"));
  });
  auto fail = [&](RoomError error) -> std::optional<RoomError> {
    deadline_timer.cancel();
    if (timed_out) error = timeout_error("joining the room");
    session->teardown(error);
    if (session_ == session) session_.reset();
    return error;
  };

  auto joined = co_await session->signal->join(url_, token_);
  if (auto* error = std::get_if<RoomError>(&joined)) co_return fail(*error);
  if (timed_out || session->torn_down) co_return fail(timeout_error("joining the room"));
  auto& join = std::get<livekit::JoinResponse>(joined);

  local_sid_ = join.participant().sid();
  local_identity_ = join.participant().identity();
  room_name_ = join.room().name();
  participants_.clear();
  for (const auto& other : join.other_participants())
    participants_[other.sid()] = Participant{other.identity(), other.version()};

  if (auto error = build_media(*session, join)) co_return fail(*error);

  std::weak_ptr<Session> weak = session;
  session->signal->start(
      [this, self, weak](livekit::SignalResponse message) {
        if (auto session = weak.lock()) on_signal(session, std::move(message));
      },
      [this, self, weak](std::string why) {
        if (auto session = weak.lock()) connection_lost(session, why);
      },
      std::chrono::seconds(join.ping_interval() > 0 ? join.ping_interval() : 5),
      std::chrono::seconds(join.ping_timeout() > 0 ? join.ping_timeout() : 15));

  // Without a primary subscriber the publisher carries everything and is offered at once.
  if (!session->subscriber_primary) negotiate_publisher(session);
  if (auto error = co_await session->media_up.wait(deadline, "joining the room")) co_return fail(*error);

  if (mic_) {
    if (auto error = co_await publish_on(session, *mic_, deadline)) co_return fail(*error);
  }
  deadline_timer.cancel();
  if (timed_out) co_return fail(timeout_error("joining the room"));
  co_return std::nullopt;
}

std::optional<RoomError> Engine::build_media(Session& session, const livekit::JoinResponse& join) {
  ensure_media_engine();
  session.subscriber_primary = join.subscriber_primary();
  session.pipeline = gst_pipeline_new(nullptr);
  gst_object_ref_sink(session.pipeline);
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
  if (auto device = AudioDevice::current()) speakers = device->playout();
  session.playout = std::make_shared<Playout>(session.pipeline, speakers);

  std::vector<IceServerEntry> servers;
  for (const auto& server : join.ice_servers())
    servers.push_back({{server.urls().begin(), server.urls().end()}, server.username(), server.credential()});
  const auto ice = webrtcbin_ice_servers(servers);
  const bool relay = join.client_configuration().force_relay() == livekit::ENABLED;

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
      if (state == GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED && primary) session->media_up.open();
      if (state == GST_WEBRTC_PEER_CONNECTION_STATE_FAILED)
        connection_lost(session, target == livekit::SUBSCRIBER ? "subscriber connection failed"
                                                                : "publisher connection failed");
    };
    c.data = [this, self](std::string, std::string bytes) { on_data(bytes); };
    c.channel_open = [weak](std::string label) {
      if (auto session = weak.lock(); session && label == "_reliable") session->reliable_open.open();
    };
    c.audio_track = [this, self, weak](std::string mid) {
      if (auto session = weak.lock(); session && !session->torn_down) on_audio_track(session, mid);
    };
    return c;
  };
  session.publisher = PeerConnection::create(session.pipeline, "publisher", ice, relay, nullptr, post,
                                             callbacks(livekit::PUBLISHER));
  session.subscriber = PeerConnection::create(session.pipeline, "subscriber", ice, relay, session.playout, post,
                                              callbacks(livekit::SUBSCRIBER));
  if (!session.publisher || !session.subscriber) return media_error("webrtcbin is missing");
  if (gst_element_set_state(session.pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
    return media_error("the pipeline does not start");
  // The data channels exist before the first offer, so it carries an m=application.
  session.publisher->create_data_channel("_reliable", true, std::nullopt);
  session.publisher->create_data_channel("_lossy", false, 0);
  return std::nullopt;
}

void Engine::negotiate_publisher(const std::shared_ptr<Session>& session) {
  if (session->offering) {
    session->offer_again = true;
    return;
  }
  session->offering = true;
  session->publisher_offered = true;
  std::weak_ptr<Session> weak = session;
  session->publisher->offer([weak](std::optional<std::string> sdp, std::string error) {
    auto session = weak.lock();
    if (!session || session->torn_down) return;
    if (!sdp) {
      room_log()->warn("publisher offer: {}", error);
      session->offering = false;
      return;
    }
    livekit::SignalRequest request;
    auto* offer = request.mutable_offer();
    offer->set_type("offer");
    offer->set_sdp(*sdp);
    offer->set_id(++session->offer_id);
    session->signal->send(request);
  });
}

void Engine::on_signal(const std::shared_ptr<Session>& session, livekit::SignalResponse message) {
  if (session != session_ || session->torn_down) return;
  using M = livekit::SignalResponse;
  std::weak_ptr<Session> weak = session;
  switch (message.message_case()) {
    case M::kOffer: {
      const auto id = message.offer().id();
      for (auto& [mid, track] : mid_tracks(message.offer().sdp())) session->subscribed[mid] = track;
      session->subscriber->answer(strip_codec(message.offer().sdp(), "red"),
                                  [weak, id](std::optional<std::string> sdp, std::string error) {
                                    auto session = weak.lock();
                                    if (!session || session->torn_down) return;
                                    if (!sdp) {
                                      room_log()->warn("subscriber answer: {}", error);
                                      return;
                                    }
                                    livekit::SignalRequest request;
                                    request.mutable_answer()->set_type("answer");
                                    request.mutable_answer()->set_sdp(*sdp);
                                    request.mutable_answer()->set_id(id);
                                    session->signal->send(request);
                                  });
      break;
    }
    case M::kAnswer:
      session->publisher->apply_answer(message.answer().sdp(), [this, weak](std::string error) {
        auto session = weak.lock();
        if (!session || session->torn_down) return;
        session->offering = false;
        if (!error.empty()) room_log()->warn("publisher answer: {}", error);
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
        connection_lost(session, "the server asked to reconnect");
      }
      break;
    }
    case M::kMute:
      // The server muted (or unmuted) our track, e.g. an admin.
      if (mic_ && message.mute().sid() == mic_->sid && session->mic_volume)
        g_object_set(session->mic_volume, "mute", message.mute().muted() ? TRUE : FALSE, nullptr);
      break;
    case M::kRefreshToken:
      token_ = message.refresh_token();
      break;
    default:
      break;
  }
}

void Engine::on_participants(const livekit::ParticipantUpdate& update) {
  for (const auto& info : update.participants()) {
    if (info.sid() == local_sid_ || (info.sid().empty() && info.identity() == local_identity_)) continue;
    auto it = participants_.find(info.sid());
    if (info.state() == livekit::ParticipantInfo::DISCONNECTED) {
      if (it == participants_.end()) continue;
      std::string identity = info.identity().empty() ? it->second.identity : info.identity();
      participants_.erase(it);
      sink_.push(ParticipantDisconnected{identity});
      continue;
    }
    if (it == participants_.end()) {
      participants_[info.sid()] = Participant{info.identity(), info.version()};
      sink_.push(ParticipantConnected{info.identity()});
    } else if (info.version() >= it->second.version) {
      it->second.version = info.version();
      if (!info.identity().empty()) it->second.identity = info.identity();
    }
  }
}

void Engine::on_data(const std::string& bytes) {
  if (phase_ == Phase::Closed) return;
  auto event = decode_data_packet(bytes, [this](const std::string& sid) { return identity_of(sid); });
  if (event) sink_.push(std::move(*event));
}

void Engine::on_audio_track(const std::shared_ptr<Session>& session, const std::string& mid) {
  TrackSubscribed event;
  if (auto it = session->subscribed.find(mid); it != session->subscribed.end()) {
    event.track_sid = it->second.track_sid;
    event.identity = identity_of(it->second.participant_sid);
  }
  if (event.identity.empty()) room_log()->warn("remote audio on m-line {} of an unknown participant", mid);
  sink_.push(std::move(event));
}

asio::awaitable<std::optional<RoomError>> Engine::publish(std::shared_ptr<LocalAudioTrack> track, TrackSource source) {
  auto self = shared_from_this();
  if (phase_ == Phase::Closed) co_return closed_error();
  if (!track || !track->device()) co_return no_audio_device_error("the track has no audio device");
  if (mic_) co_return media_error("a microphone track is already published");
  if (phase_ != Phase::Connected || !session_) co_return connection_error("the room is reconnecting");
  Microphone mic{track, source, random_id("TR_local_"), {}};
  if (auto error = co_await publish_on(session_, mic, Clock::now() + options_.join_timeout)) co_return error;
  mic_ = std::move(mic);
  std::weak_ptr<Engine> weak = self;
  track->bind([weak, strand = strand_](bool muted) {
    asio::post(strand, [weak, muted] {
      if (auto self = weak.lock()) self->apply_mute(muted);
    });
  });
  co_return std::nullopt;
}

asio::awaitable<std::optional<RoomError>> Engine::publish_on(std::shared_ptr<Session> session, Microphone& mic,
                                                             Clock::time_point deadline) {
  auto self = shared_from_this();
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
  session->signal->send(request);
  if (auto error = co_await published->wait(deadline, "publishing the microphone")) co_return error;
  if (session->torn_down) co_return closed_error();
  mic.sid = session->published_sids[mic.cid];

  // Microphone to Opus RTP; the volume element is where mute silences it. The SSRC is chosen
  // here so the offer can announce it before the first packet has set the pad's caps: without
  // it the server cannot tell which m-line our packets belong to.
  static thread_local std::mt19937 random{std::random_device{}()};
  const std::uint32_t ssrc = random() | 1u;
  const std::string rtp_caps = std::string(opus_rtp_caps) + ",ssrc=(uint)" + std::to_string(ssrc);
  const std::string description = mic.track->device()->capture() +
                                  " ! audioconvert ! audioresample ! audio/x-raw,rate=48000,channels=1"
                                  " ! volume name=mic_volume ! opusenc inband-fec=true dtx=true bitrate=32000"
                                  " frame-size=20 ! rtpopuspay pt=111 ssrc=" + std::to_string(ssrc) +
                                  " ! capsfilter caps=\"" + rtp_caps + "\"";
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
  GstPad* sink = session->publisher->request_send_pad(caps);
  gst_caps_unref(caps);
  GstPad* src = gst_element_get_static_pad(bin, "src");
  const bool linked = sink && src && gst_pad_link(src, sink) == GST_PAD_LINK_OK;
  if (src) gst_object_unref(src);
  if (sink) gst_object_unref(sink);
  if (!linked) co_return media_error("the microphone cannot be linked to the publisher");
  if (gst_element_sync_state_with_parent(bin) == FALSE) co_return no_audio_device_error("the microphone does not start");

  // Published once the server has the track, as the reference SDKs do; the offer carrying it
  // goes out now and its answer is applied when it comes.
  negotiate_publisher(session);
  co_return std::nullopt;
}

void Engine::apply_mute(bool muted) {
  if (!mic_ || !session_ || session_->torn_down) return;
  if (session_->mic_volume) g_object_set(session_->mic_volume, "mute", muted ? TRUE : FALSE, nullptr);
  livekit::SignalRequest request;
  request.mutable_mute()->set_sid(mic_->sid);
  request.mutable_mute()->set_muted(muted);
  session_->signal->send(request);
}

asio::awaitable<std::optional<RoomError>> Engine::dtmf(std::uint32_t code, std::string digit) {
  auto self = shared_from_this();
  if (phase_ == Phase::Closed) co_return closed_error();
  if (code > 15) co_return media_error("DTMF code " + std::to_string(code) + " is out of range");
  if (phase_ != Phase::Connected || !session_) co_return connection_error("the room is reconnecting");
  auto session = session_;
  // Data goes out on the publisher, which may not have been offered yet.
  if (!session->publisher_offered) negotiate_publisher(session);
  if (auto error = co_await session->reliable_open.wait(Clock::now() + options_.join_timeout, "sending DTMF"))
    co_return error;
  if (session->torn_down) co_return closed_error();
  if (!session->publisher->send("_reliable", encode_sip_dtmf(code, digit, ++sequence_)))
    co_return media_error("the data channel did not take the DTMF tone");
  co_return std::nullopt;
}

void Engine::connection_lost(const std::shared_ptr<Session>& session, const std::string& why) {
  if (session != session_ || phase_ != Phase::Connected) return;
  room_log()->warn("room connection lost: {}", why);
  phase_ = Phase::Reconnecting;
  session_.reset();
  session->teardown(connection_error(why));
  sink_.push(Reconnecting{});
  asio::co_spawn(strand_, reconnect(), asio::detached);
}

asio::awaitable<void> Engine::reconnect() {
  auto self = shared_from_this();
  std::mt19937 random{std::random_device{}()};
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  auto before = participants_;
  for (int attempt = 0;; ++attempt) {
    auto delay = next_delay(attempt, unit(random));
    if (!delay) break;
    reconnect_timer_.expires_after(*delay);
    boost::system::error_code ec;
    co_await reconnect_timer_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    if (phase_ != Phase::Reconnecting) co_return;
    auto error = co_await join_session(Clock::now() + options_.join_timeout);
    if (phase_ != Phase::Reconnecting) {
      if (session_) session_->teardown(closed_error());
      session_.reset();
      co_return;
    }
    if (!error) {
      phase_ = Phase::Connected;
      sink_.push(Reconnected{});
      for (const auto& [sid, p] : before)
        if (!participants_.count(sid)) sink_.push(ParticipantDisconnected{p.identity});
      for (const auto& [sid, p] : participants_)
        if (!before.count(sid)) sink_.push(ParticipantConnected{p.identity});
      co_return;
    }
    room_log()->warn("rejoin attempt {} failed: {}", attempt + 1, error->message);
    // A refused token will not be taken on the next try either.
    if (error->kind == RoomErrorKind::Refused) break;
  }
  finish("SignalClose");
}

void Engine::finish(std::string reason) {
  if (phase_ == Phase::Closed) return;
  phase_ = Phase::Closed;
  reconnect_timer_.cancel();
  if (session_) session_->teardown(closed_error());
  session_.reset();
  sink_.push(Disconnected{std::move(reason)});
  sink_.end();
}

asio::awaitable<void> Engine::close() {
  auto self = shared_from_this();
  if (phase_ == Phase::Closed) co_return;
  phase_ = Phase::Closed;
  reconnect_timer_.cancel();
  if (auto session = std::exchange(session_, nullptr)) {
    livekit::SignalRequest request;
    request.mutable_leave()->set_reason(livekit::CLIENT_INITIATED);
    request.mutable_leave()->set_action(livekit::LeaveRequest::DISCONNECT);
    session->signal->send(request);
    co_await session->signal->close();
    session->teardown(closed_error());
  }
  sink_.push(Disconnected{"ClientInitiated"});
  sink_.end();
}

void Engine::drop() {
  if (phase_ == Phase::Closed) return;
  phase_ = Phase::Closed;
  reconnect_timer_.cancel();
  if (session_) session_->teardown(closed_error());
  session_.reset();
  sink_.end();
}

}  // namespace talvenne::room
