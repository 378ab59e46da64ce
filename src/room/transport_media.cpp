// A session's media: its pipeline, the playout, and its peer connections with what they tell (the
// publisher made only once it is needed).
#include "room/transport.h"

#include <boost/asio/post.hpp>

#include "room/media_runtime.h"
#include "room/playout.h"

namespace talvenne::room {

namespace asio = boost::asio;
namespace {

using WeakPipeline = std::shared_ptr<GWeakRef>;

WeakPipeline weak_pipeline(GstElement* pipeline) {
  WeakPipeline weak(new GWeakRef, [](GWeakRef* ref) {
    g_weak_ref_clear(ref);
    delete ref;
  });
  g_weak_ref_init(weak.get(), pipeline);
  return weak;
}

// The pipeline's bus is never polled: warnings and errors go to the log, a new latency is
// applied on the strand (as an application must), the rest is dropped.
struct BusHook {
  Post post;
  WeakPipeline pipeline;
};

GstBusSyncReply on_bus_message(GstBus*, GstMessage* message, gpointer data) {
  if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_LATENCY) {
    auto* hook = static_cast<BusHook*>(data);
    hook->post([pipeline = hook->pipeline] {
      if (GstRef<GstBin> bin{static_cast<GstBin*>(g_weak_ref_get(pipeline.get()))})
        gst_bin_recalculate_latency(bin.get());
    });
  }
  if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR || GST_MESSAGE_TYPE(message) == GST_MESSAGE_WARNING) {
    ErrorRef error;
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR)
      gst_message_parse_error(message, error.out(), nullptr);
    else
      gst_message_parse_warning(message, error.out(), nullptr);
    room_log()->warn("media: {} ({})", error_text(error, "?"), GST_OBJECT_NAME(GST_MESSAGE_SRC(message)));
  }
  // A handler that drops a message owns it: kept, it would hold its source element alive.
  gst_message_unref(message);
  return GST_BUS_DROP;
}

void free_bus_hook(gpointer data) { delete static_cast<BusHook*>(data); }

const char* connection_name(livekit::SignalTarget target) {
  return target == livekit::SUBSCRIBER ? "subscriber" : "publisher";
}

}  // namespace

RtcSession::~RtcSession() { teardown(closed_error()); }

void RtcSession::stop_waits(const RoomError& why) {
  media_up.fail(why);
  reliable_open.fail(why);
  for (auto& [cid, gate] : pending_tracks) gate->fail(why);
  if (media_back) media_back->fail(why);
}

void RtcSession::teardown(const RoomError& why) {
  if (torn_down) return;
  torn_down = true;
  if (signal) signal->abort();
  stop_waits(why);
  if (pipeline) gst_element_set_state(pipeline.get(), GST_STATE_NULL);
  publisher.reset();
  subscriber.reset();
  playout.reset();
  pipeline.reset();
  mic_volume = nullptr;
}

Done RtcTransport::build_media(const std::shared_ptr<RtcSession>& session, const livekit::JoinResponse& join) {
  ensure_media_engine();
  session->subscriber_primary = join.subscriber_primary();
  session->pipeline = sink_ref(gst_pipeline_new(nullptr));
  GstElement* pipeline = session->pipeline.get();
  count_media_pipeline(pipeline);
  Post post = poster();
  GstRef<GstBus> bus(gst_element_get_bus(pipeline));
  gst_bus_set_sync_handler(bus.get(), on_bus_message, new BusHook{post, weak_pipeline(pipeline)}, free_bus_hook);

  std::optional<std::string> speakers;
  if (options_.speakers) speakers = options_.speakers->playout();
  session->playout = std::make_shared<Playout>(pipeline, speakers, options_.jitter_buffer);

  std::vector<IceServerEntry> servers;
  for (const auto& server : join.ice_servers())
    servers.push_back({{server.urls().begin(), server.urls().end()}, server.username(), server.credential()});
  // Kept for the publisher, made when it is first needed.
  IceSettings& ice = session->ice;
  ice.servers = webrtcbin_ice_servers(servers);
  ice.relay_only = join.client_configuration().force_relay() == livekit::ENABLED;
  ice.loopback = is_loopback_host(url_.host);

  auto subscriber = PeerConnection::create(pipeline, "subscriber", ice, session->playout, post,
                                           connection_callbacks(session, livekit::SUBSCRIBER));
  if (!subscriber) return std::move(subscriber).error();
  session->subscriber = std::move(*subscriber);
  session->paths.subscriber_arrivals.emplace(session->subscriber->element());
  session->paths.subscriber_watch = StallWatch(options_.stall_timeout);
  if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
    return media_error("the pipeline does not start");
  return Done();
}

Done RtcTransport::ensure_publisher(const std::shared_ptr<RtcSession>& session) {
  if (session->publisher) return Done();
  if (session->torn_down || !session->pipeline) return closed_error();
  // Joins the pipeline already playing, as the microphone does.
  auto publisher = PeerConnection::create(session->pipeline.get(), "publisher", session->ice, nullptr, poster(),
                                          connection_callbacks(session, livekit::PUBLISHER));
  if (!publisher) return std::move(publisher).error();
  session->publisher = std::move(*publisher);
  session->paths.publisher_arrivals.emplace(session->publisher->element());
  session->paths.publisher_watch = StallWatch(options_.stall_timeout);
  // The data channels exist before the first offer, so it carries an m=application.
  session->publisher->create_data_channel("_reliable", true, std::nullopt);
  session->publisher->create_data_channel("_lossy", false, 0);
  return Done();
}

PeerConnection::Callbacks RtcTransport::connection_callbacks(const std::shared_ptr<RtcSession>& session,
                                                             livekit::SignalTarget target) {
  // Weak: the session's connections hold these. A strong transport here made a cycle that only the
  // room's end broke, so a room whose executor went first kept its pipeline playing to the exit.
  std::weak_ptr<RtcTransport> alive = weak_from_this();
  std::weak_ptr<RtcSession> weak = session;
  PeerConnection::Callbacks c;
  c.ice_candidate = [this, alive, weak, target](IceCandidate candidate) {
    auto self = alive.lock();
    if (auto session = weak.lock(); self && session && !session->torn_down)
      on_local_candidate(*session, target, candidate);
  };
  c.state = [this, alive, weak, target](GstWebRTCPeerConnectionState state) {
    auto self = alive.lock();
    if (auto session = weak.lock(); self && session && !session->torn_down) on_connection_state(session, target, state);
  };
  // Only the channels that carry DataPackets are read: others (such as the server's
  // `_data_track`) carry something else.
  c.data = [this, alive](std::string label, std::string bytes) {
    auto self = alive.lock();
    if (self && (label == "_reliable" || label == "_lossy")) on_data(bytes);
  };
  c.channel_open = [weak](std::string label) {
    if (auto session = weak.lock(); session && label == "_reliable") session->reliable_open.open();
  };
  c.audio_track = [this, alive, weak](std::string mid) {
    auto self = alive.lock();
    if (auto session = weak.lock(); self && session && !session->torn_down) on_audio_track(session, mid);
  };
  return c;
}

void RtcTransport::on_local_candidate(RtcSession& session, livekit::SignalTarget target,
                                      const IceCandidate& candidate) {
  livekit::SignalRequest request;
  request.mutable_trickle()->set_candidateinit(candidate_json(candidate));
  request.mutable_trickle()->set_target(target);
  session.signal->send(request);
}

void RtcTransport::on_connection_state(const std::shared_ptr<RtcSession>& session, livekit::SignalTarget target,
                                       GstWebRTCPeerConnectionState state) {
  const bool primary = (target == livekit::SUBSCRIBER) == session->subscriber_primary;
  const bool connected = state == GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED;
  room_log()->debug("{} connection state {}", connection_name(target), static_cast<int>(state));
  // Failed stays failed; down means it was up.
  auto& phase = session->phase_of(target);
  if (connected && phase != LinkPhase::Failed)
    phase = LinkPhase::Up;
  else if (phase == LinkPhase::Up)
    phase = LinkPhase::Down;
  if (connected && primary) session->media_up.open();
  if (session->media_back && media_connected(*session) && !session->paths.quiet()) session->media_back->open();
  if (state == GST_WEBRTC_PEER_CONNECTION_STATE_FAILED) {
    const std::string why = std::string(connection_name(target)) + " connection failed";
    phase = LinkPhase::Failed;
    if (session->media_back) session->media_back->fail(media_error(why));
    connection_lost(session, why, false);
  }
}

}  // namespace talvenne::room
