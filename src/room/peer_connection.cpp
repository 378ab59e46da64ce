#include "room/peer_connection.h"

#include <nice/agent.h>
#include <nice/interfaces.h>

#include <algorithm>
#include <cstdint>

#include "base/log.h"
#include "room/jitter_delay.h"
#include "room/media_runtime.h"
#include "room/playout.h"

namespace talvenne::room {

namespace {

auto media_log() { return log::logger(log::room_target); }

// webrtcbin's ICE agent, where it is libnice's.
GstRef<NiceAgent, unref::PlainObject> nice_agent_of(GstElement* webrtc) {
  GstRef<GstObject> ice;
  GstRef<NiceAgent, unref::PlainObject> agent;
  g_object_get(webrtc, "ice-agent", ice.out(), nullptr);
  if (ice && g_object_class_find_property(G_OBJECT_GET_CLASS(ice.get()), "agent"))
    g_object_get(ice.get(), "agent", agent.out(), nullptr);
  return agent;
}

// A call's candidates are the host's, the server's reflexive ones and relays: a port mapped on a
// home router adds nothing the media server would reach, and trying it warns in every call where
// no router answers. Before gathering starts.
void map_no_router_ports(NiceAgent* agent) {
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(agent), "upnp")) g_object_set(agent, "upnp", FALSE, nullptr);
}

// libnice leaves the loopback interface out while another one is up. A media server on this
// machine that offers only its loopback address is then reached through a pair from another
// address, whose answers come back from elsewhere: that check never succeeds, and as the
// controlling side we would wait for it to time out (about 2 s) before nominating. With a
// loopback candidate of ours the loopback pair succeeds at once. Before gathering starts.
void gather_on_loopback_too(NiceAgent* agent) {
  // Given any address, libnice gathers on those only: every interface goes in, loopback last.
  GList* ips = nice_interfaces_get_local_ips(TRUE);
  for (GList* ip = ips; ip; ip = ip->next) {
    NiceAddress address;
    nice_address_init(&address);
    if (nice_address_set_from_string(&address, static_cast<const char*>(ip->data)))
      nice_agent_add_local_address(agent, &address);
  }
  g_list_free_full(ips, g_free);
}

// rtpbin lines up streams that share a CNAME by their sender reports, as for lip sync. A server
// that forwards several callers under one CNAME, with reports of its own making (the last packet
// sent against the time now, stale across silence), gets each caller's audio moved by whatever
// lies between those reports: hundreds of milliseconds, changing with every report. A call has
// nothing to line up, so no stream is moved: an offset above 1 ns is never applied.
void play_streams_unsynced(GstElement* webrtc) {
  GstRef<GstElement> rtpbin(gst_bin_get_by_name(GST_BIN(webrtc), "rtpbin"));
  if (!rtpbin) {
    media_log()->warn("no rtpbin in webrtcbin: remote streams may be lined up with each other");
    return;
  }
  g_object_set(rtpbin.get(), "max-ts-offset", gint64(1), nullptr);
}

void on_new_jitterbuffer(GstElement*, GstElement* jitterbuffer, guint, guint, gpointer data) {
  follow_jitter(jitterbuffer, *static_cast<JitterDelay::Settings*>(data));
}

void free_jitter_settings(gpointer data, GClosure*) { delete static_cast<JitterDelay::Settings*>(data); }

// Each remote stream's jitter buffer waits as long as its packets' jitter needs, from `least` on.
void follow_jitter_of_streams(GstElement* webrtc, std::chrono::milliseconds least) {
  GstRef<GstElement> rtpbin(gst_bin_get_by_name(GST_BIN(webrtc), "rtpbin"));
  if (!rtpbin) return;
  auto* settings = new JitterDelay::Settings{};
  settings->least = least;
  g_signal_connect_data(rtpbin.get(), "new-jitterbuffer", G_CALLBACK(on_new_jitterbuffer), settings,
                        free_jitter_settings, GConnectFlags(0));
}

// The transceiver a webrtcbin pad belongs to.
GstRef<GstWebRTCRTPTransceiver> transceiver_of(GstPad* pad) {
  GstRef<GstWebRTCRTPTransceiver> transceiver;
  g_object_get(pad, "transceiver", transceiver.out(), nullptr);
  return transceiver;
}

}  // namespace

Result<std::shared_ptr<PeerConnection>, RoomError> PeerConnection::create(GstElement* pipeline, const std::string& name,
                                                                          const IceSettings& ice,
                                                                          std::shared_ptr<Playout> playout, Post post,
                                                                          Callbacks callbacks) {
  std::shared_ptr<PeerConnection> pc(new PeerConnection(post, std::move(callbacks)));
  GstElement* webrtc = gst_element_factory_make("webrtcbin", name.c_str());
  if (!webrtc) return media_error("webrtcbin is missing");
  // Ours beside the pipeline's, which takes the floating one.
  pc->webrtc_ = add_ref(webrtc);
  count_peer_connection(webrtc);
  g_object_set(webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
  // The jitter buffer of the connection that receives audio.
  if (playout) {
    g_object_set(webrtc, "latency", guint(std::max<std::int64_t>(0, playout->jitter_buffer().count())), nullptr);
    play_streams_unsynced(webrtc);
    follow_jitter_of_streams(webrtc, playout->jitter_buffer());
  }
  if (ice.servers.stun) g_object_set(webrtc, "stun-server", ice.servers.stun->c_str(), nullptr);
  for (const auto& turn : ice.servers.turn) {
    gboolean added = FALSE;
    g_signal_emit_by_name(webrtc, "add-turn-server", turn.c_str(), &added);
  }
  if (auto agent = nice_agent_of(webrtc)) {
    map_no_router_ports(agent.get());
    if (ice.loopback) gather_on_loopback_too(agent.get());
  } else if (ice.loopback) {
    media_log()->warn("the ICE agent is not libnice's: no loopback candidates");
  }
  if (ice.relay_only) g_object_set(webrtc, "ice-transport-policy", GST_WEBRTC_ICE_TRANSPORT_POLICY_RELAY, nullptr);
  pc->connect_signals(playout);

  if (!gst_bin_add(GST_BIN(pipeline), webrtc)) return media_error("webrtcbin cannot join the pipeline");
  gst_element_sync_state_with_parent(webrtc);
  return pc;
}

void PeerConnection::on_candidate(unsigned index, std::string candidate) {
  if (candidate.empty() || !callbacks_.ice_candidate) return;
  IceCandidate out;
  out.candidate = std::move(candidate);
  out.mline_index = index;
  if (index < local_mids_.size())
    out.mid = local_mids_[index];
  else if (!local_mids_.empty())
    out.mid = local_mids_.front();
  local_candidates_.push_back(out);
  callbacks_.ice_candidate(std::move(out));
}

void PeerConnection::add_candidate(const IceCandidate& candidate) {
  if (candidate.candidate.empty()) return;
  // Kept once each: a server trickles its candidates again after every restart.
  const bool known = std::any_of(remote_candidates_.begin(), remote_candidates_.end(), [&](const IceCandidate& kept) {
    return kept.mline_index == candidate.mline_index && kept.candidate == candidate.candidate;
  });
  if (!known) remote_candidates_.push_back(candidate);
  g_signal_emit_by_name(webrtc_.get(), "add-ice-candidate", candidate.mline_index, candidate.candidate.c_str());
}

void PeerConnection::restart_agent() {
  auto agent = nice_agent_of(webrtc_.get());
  if (!agent) return;
  // webrtcbin numbers its agent's streams from 1, one for each transport (one when bundled).
  for (guint id = 1; id <= 16; ++id) {
    gchar* ufrag = nullptr;
    gchar* pwd = nullptr;
    // libnice 0.1.21 answers true for a stream it does not have; the credentials tell.
    nice_agent_get_local_credentials(agent.get(), id, &ufrag, &pwd);
    const bool exists = ufrag != nullptr;
    g_free(ufrag);
    g_free(pwd);
    if (exists) nice_agent_restart_stream(agent.get(), id);
  }
}

void PeerConnection::create_data_channel(const std::string& label, bool ordered, std::optional<int> max_retransmits) {
  GstStructure* options = gst_structure_new("config", "ordered", G_TYPE_BOOLEAN, ordered, nullptr);
  if (max_retransmits) gst_structure_set(options, "max-retransmits", G_TYPE_INT, *max_retransmits, nullptr);
  GstWebRTCDataChannel* channel = nullptr;
  g_signal_emit_by_name(webrtc_.get(), "create-data-channel", label.c_str(), options, &channel);
  gst_structure_free(options);
  if (!channel) {
    media_log()->warn("could not create data channel {}", label);
    return;
  }
  watch_channel(channel, label);
  channels_[label].reset(channel);
}

bool PeerConnection::channel_open(const std::string& label) const {
  auto it = channels_.find(label);
  if (it == channels_.end()) return false;
  GstWebRTCDataChannelState state;
  g_object_get(it->second.get(), "ready-state", &state, nullptr);
  return state == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN;
}

bool PeerConnection::send(const std::string& label, const std::string& bytes) {
  if (!channel_open(label)) return false;
  GBytes* data = g_bytes_new(bytes.data(), bytes.size());
  g_signal_emit_by_name(channels_[label].get(), "send-data", data);
  g_bytes_unref(data);
  return true;
}

bool PeerConnection::send_on_server_channel(const std::string& label, const std::string& bytes) {
  auto it = remote_channels_.find(label);
  if (it == remote_channels_.end()) return false;
  GstWebRTCDataChannelState state;
  g_object_get(it->second.get(), "ready-state", &state, nullptr);
  if (state != GST_WEBRTC_DATA_CHANNEL_STATE_OPEN) return false;
  GBytes* data = g_bytes_new(bytes.data(), bytes.size());
  g_signal_emit_by_name(it->second.get(), "send-data", data);
  g_bytes_unref(data);
  return true;
}

void PeerConnection::end_streams(const std::string& mid) {
  // As webrtcbin does for an m-line that goes inactive: an end of stream into what the pad feeds.
  GstIterator* pads = gst_element_iterate_src_pads(webrtc_.get());
  GValue item = G_VALUE_INIT;
  while (gst_iterator_next(pads, &item) == GST_ITERATOR_OK) {
    auto* pad = GST_PAD(g_value_get_object(&item));
    if (mid_of(pad) == mid) {
      if (GstRef<GstPad> peer{gst_pad_get_peer(pad)}) gst_pad_send_event(peer.get(), gst_event_new_eos());
    }
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(pads);
}

GstRef<GstPad> PeerConnection::request_send_pad(GstCaps* caps) {
  GstRef<GstPad> pad(gst_element_request_pad_simple(webrtc_.get(), "sink_%u"));
  if (!pad) return pad;
  if (auto transceiver = transceiver_of(pad.get())) {
    // Without preferences the offer would depend on caps having reached the pad already.
    g_object_set(transceiver.get(), "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, "codec-preferences",
                 caps, nullptr);
  }
  return pad;
}

std::string PeerConnection::track_id(GstPad* send_pad) {
  // webrtcbin writes "a=ssrc:<ssrc> msid:<stream> <transceiver name>".
  auto transceiver = transceiver_of(send_pad);
  return transceiver ? GST_OBJECT_NAME(transceiver.get()) : "";
}

std::string PeerConnection::mid_of(GstPad* pad) {
  auto transceiver = transceiver_of(pad);
  if (!transceiver) return {};
  gchar* mid = nullptr;
  g_object_get(transceiver.get(), "mid", &mid, nullptr);
  return take_string(mid);
}

}  // namespace talvenne::room
