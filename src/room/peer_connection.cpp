#include "room/peer_connection.h"

#include <gst/sdp/sdp.h>
#include <nice/agent.h>
#include <nice/interfaces.h>

#include <algorithm>
#include <cstdint>

#include "base/log.h"
#include "room/jitter_delay.h"
#include "room/playout.h"

namespace talvenne::room {

namespace {

auto media_log() { return log::logger(log::room_target); }

// The reply of a webrtcbin promise is read on webrtcbin's thread; what `take` makes of it runs
// on the strand.
using Take = std::function<std::function<void()>(const GstStructure* reply)>;
struct PromiseHook {
  Post post;
  Take take;
};

GstPromise* promise_then(Post post, Take take) {
  auto* hook = new PromiseHook{std::move(post), std::move(take)};
  return gst_promise_new_with_change_func(
      [](GstPromise* promise, gpointer data) {
        auto* hook = static_cast<PromiseHook*>(data);
        // Descriptions are set with an empty reply; a promise that was never answered is an error.
        static const GstStructure* const unanswered = gst_structure_new_empty("unanswered");
        const GstStructure* reply =
            gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED ? gst_promise_get_reply(promise) : unanswered;
        hook->post(hook->take(reply));
        gst_promise_unref(promise);
      },
      hook, [](gpointer data) { delete static_cast<PromiseHook*>(data); });
}

std::string reply_error(const GstStructure* reply) {
  if (!reply) return {};
  if (gst_structure_has_name(reply, "unanswered")) return "no reply from the peer connection";
  if (!gst_structure_has_field(reply, "error")) return {};
  GError* error = nullptr;
  gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr);
  std::string text = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

template <class R, class... A>
GCallback as_callback(R (*f)(A...)) {
  return reinterpret_cast<GCallback>(f);
}

using Description = std::shared_ptr<GstWebRTCSessionDescription>;

Description take_description(const GstStructure* reply, const char* field) {
  GstWebRTCSessionDescription* description = nullptr;
  if (reply && gst_structure_has_field(reply, field))
    gst_structure_get(reply, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &description, nullptr);
  if (!description) return nullptr;
  return Description(description, gst_webrtc_session_description_free);
}

std::string sdp_text(const GstWebRTCSessionDescription* description) {
  gchar* text = gst_sdp_message_as_text(description->sdp);
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

GstWebRTCSessionDescription* parse_description(GstWebRTCSDPType type, const std::string& text) {
  GstSDPMessage* sdp = nullptr;
  if (gst_sdp_message_new_from_text(text.c_str(), &sdp) != GST_SDP_OK) return nullptr;
  return gst_webrtc_session_description_new(type, sdp);
}

// The mid of the transceiver a webrtcbin pad belongs to.
std::string mid_of(GstPad* pad) {
  GstWebRTCRTPTransceiver* transceiver = nullptr;
  g_object_get(pad, "transceiver", &transceiver, nullptr);
  if (!transceiver) return {};
  gchar* mid = nullptr;
  g_object_get(transceiver, "mid", &mid, nullptr);
  gst_object_unref(transceiver);
  std::string out = mid ? mid : "";
  g_free(mid);
  return out;
}

// libnice leaves the loopback interface out while another one is up. A media server on this
// machine that offers only its loopback address is then reached through a pair from another
// address, whose answers come back from elsewhere: that check never succeeds, and as the
// controlling side we would wait for it to time out (about 2 s) before nominating. With a
// loopback candidate of ours the loopback pair succeeds at once. Before gathering starts.
void gather_on_loopback_too(GstElement* webrtc) {
  GstObject* ice = nullptr;
  g_object_get(webrtc, "ice-agent", &ice, nullptr);
  if (!ice) return;
  NiceAgent* agent = nullptr;
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent")) g_object_get(ice, "agent", &agent, nullptr);
  if (agent) {
    // Given any address, libnice gathers on those only: every interface goes in, loopback last.
    GList* ips = nice_interfaces_get_local_ips(TRUE);
    for (GList* ip = ips; ip; ip = ip->next) {
      NiceAddress address;
      nice_address_init(&address);
      if (nice_address_set_from_string(&address, static_cast<const char*>(ip->data)))
        nice_agent_add_local_address(agent, &address);
    }
    g_list_free_full(ips, g_free);
    g_object_unref(agent);
  } else {
    media_log()->warn("the ICE agent is not libnice's: no loopback candidates");
  }
  gst_object_unref(ice);
}

// rtpbin lines up streams that share a CNAME by their sender reports, as for lip sync. A server
// that forwards several callers under one CNAME, with reports of its own making (the last packet
// sent against the time now, stale across silence), gets each caller's audio moved by whatever
// lies between those reports: hundreds of milliseconds, changing with every report. A call has
// nothing to line up, so no stream is moved: an offset above 1 ns is never applied.
void play_streams_unsynced(GstElement* webrtc) {
  GstElement* rtpbin = gst_bin_get_by_name(GST_BIN(webrtc), "rtpbin");
  if (!rtpbin) {
    media_log()->warn("no rtpbin in webrtcbin: remote streams may be lined up with each other");
    return;
  }
  g_object_set(rtpbin, "max-ts-offset", gint64(1), nullptr);
  gst_object_unref(rtpbin);
}

// Each remote stream's jitter buffer waits as long as its packets' jitter needs, from `least` on.
void follow_jitter_of_streams(GstElement* webrtc, std::chrono::milliseconds least) {
  GstElement* rtpbin = gst_bin_get_by_name(GST_BIN(webrtc), "rtpbin");
  if (!rtpbin) return;
  auto* settings = new JitterDelay::Settings{};
  settings->least = least;
  g_signal_connect_data(
      rtpbin, "new-jitterbuffer", G_CALLBACK(+[](GstElement*, GstElement* jitterbuffer, guint, guint, gpointer data) {
        follow_jitter(jitterbuffer, *static_cast<JitterDelay::Settings*>(data));
      }),
      settings, [](gpointer data, GClosure*) { delete static_cast<JitterDelay::Settings*>(data); }, GConnectFlags(0));
  gst_object_unref(rtpbin);
}

}  // namespace

// What GStreamer's signal handlers hold: no pointer to the connection itself, only a way back.
// The playout only weakly: it holds the pipeline, which holds these handlers through webrtcbin.
struct PeerConnection::Hook {
  std::weak_ptr<PeerConnection> pc;
  Post post;
  std::weak_ptr<Playout> playout;
  std::string label;  // data channel hooks only

  template <class F>
  void later(F f) {
    post([pc = pc, f = std::move(f)] {
      if (auto self = pc.lock()) f(*self);
    });
  }
  static void free(gpointer data, GClosure*) { delete static_cast<Hook*>(data); }

  // A binary message on a data channel, from SCTP's thread.
  static void message_data(GstWebRTCDataChannel*, GBytes* bytes, gpointer data) {
    gsize size = 0;
    const auto* p = static_cast<const char*>(bytes ? g_bytes_get_data(bytes, &size) : nullptr);
    auto* hook = static_cast<Hook*>(data);
    hook->later([label = hook->label, text = std::string(p ? p : "", size)](PeerConnection& self) {
      if (self.callbacks_.data) self.callbacks_.data(label, text);
    });
  }
};

Result<std::shared_ptr<PeerConnection>, RoomError> PeerConnection::create(GstElement* pipeline, const std::string& name,
                                                                          const IceSettings& ice,
                                                                          std::shared_ptr<Playout> playout, Post post,
                                                                          Callbacks callbacks) {
  std::shared_ptr<PeerConnection> pc(new PeerConnection(post, std::move(callbacks)));
  pc->webrtc_ = gst_element_factory_make("webrtcbin", name.c_str());
  if (!pc->webrtc_) return media_error("webrtcbin is missing");
  gst_object_ref(pc->webrtc_);
  g_object_set(pc->webrtc_, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
  // The jitter buffer of the connection that receives audio.
  if (playout) {
    g_object_set(pc->webrtc_, "latency", guint(std::max<std::int64_t>(0, playout->jitter_buffer().count())), nullptr);
    play_streams_unsynced(pc->webrtc_);
    follow_jitter_of_streams(pc->webrtc_, playout->jitter_buffer());
  }
  if (ice.servers.stun) g_object_set(pc->webrtc_, "stun-server", ice.servers.stun->c_str(), nullptr);
  for (const auto& turn : ice.servers.turn) {
    gboolean added = FALSE;
    g_signal_emit_by_name(pc->webrtc_, "add-turn-server", turn.c_str(), &added);
  }
  if (ice.loopback) gather_on_loopback_too(pc->webrtc_);
  if (ice.relay_only) g_object_set(pc->webrtc_, "ice-transport-policy", GST_WEBRTC_ICE_TRANSPORT_POLICY_RELAY, nullptr);

  auto hook = [&] { return new Hook{pc, post, playout, {}}; };
  g_signal_connect_data(
      pc->webrtc_, "on-ice-candidate", as_callback(+[](GstElement*, guint index, gchar* candidate, gpointer data) {
        static_cast<Hook*>(data)->later([index, text = std::string(candidate ? candidate : "")](PeerConnection& self) {
          self.on_candidate(index, text);
        });
      }),
      hook(), Hook::free, GConnectFlags(0));
  g_signal_connect_data(pc->webrtc_, "notify::connection-state",
                        as_callback(+[](GstElement* webrtc, GParamSpec*, gpointer data) {
                          GstWebRTCPeerConnectionState state;
                          g_object_get(webrtc, "connection-state", &state, nullptr);
                          static_cast<Hook*>(data)->later([state](PeerConnection& self) {
                            if (self.callbacks_.state) self.callbacks_.state(state);
                          });
                        }),
                        hook(), Hook::free, GConnectFlags(0));
  g_signal_connect_data(
      pc->webrtc_, "on-data-channel", as_callback(+[](GstElement*, GstWebRTCDataChannel* channel, gpointer data) {
        auto* hook = static_cast<Hook*>(data);
        // Signals must be connected here, before the first message can arrive; the channel
        // map is filled on the strand.
        {
          gchar* label = nullptr;
          g_object_get(channel, "label", &label, nullptr);
          std::string name = label ? label : "";
          g_free(label);
          auto* channel_hook = new Hook{hook->pc, hook->post, {}, name};
          auto connect = [&](const char* signal, GCallback callback) {
            g_signal_connect_data(channel, signal, callback, new Hook(*channel_hook), Hook::free, GConnectFlags(0));
          };
          connect("on-message-data", as_callback(&Hook::message_data));
          connect("on-message-string", as_callback(+[](GstWebRTCDataChannel*, gchar* text, gpointer data) {
                    auto* hook = static_cast<Hook*>(data);
                    hook->later([label = hook->label, text = std::string(text ? text : "")](PeerConnection& self) {
                      if (self.callbacks_.data) self.callbacks_.data(label, text);
                    });
                  }));
          delete channel_hook;
          // Owned by the task until the map takes it: a connection gone by then drops it.
          std::shared_ptr<GstWebRTCDataChannel> held(GST_WEBRTC_DATA_CHANNEL(gst_object_ref(channel)),
                                                     [](GstWebRTCDataChannel* c) { gst_object_unref(c); });
          hook->later([held, name](PeerConnection& self) {
            auto& slot = self.channels_[name + "#remote"];
            if (slot) gst_object_unref(slot);
            slot = GST_WEBRTC_DATA_CHANNEL(gst_object_ref(held.get()));
          });
        }
      }),
      hook(), Hook::free, GConnectFlags(0));
  g_signal_connect_data(pc->webrtc_, "pad-added", as_callback(+[](GstElement*, GstPad* pad, gpointer data) {
                          if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
                          auto* hook = static_cast<Hook*>(data);
                          auto playout = hook->playout.lock();
                          const bool audio = playout && playout->link(pad);
                          std::string name = mid_of(pad);
                          if (!audio) return;
                          hook->later([name](PeerConnection& self) {
                            if (self.callbacks_.audio_track) self.callbacks_.audio_track(name);
                          });
                        }),
                        hook(), Hook::free, GConnectFlags(0));

  if (!gst_bin_add(GST_BIN(pipeline), pc->webrtc_)) return media_error("webrtcbin cannot join the pipeline");
  gst_element_sync_state_with_parent(pc->webrtc_);
  return pc;
}

PeerConnection::~PeerConnection() {
  for (auto& [label, channel] : channels_) gst_object_unref(channel);
  if (webrtc_) gst_object_unref(webrtc_);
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

void PeerConnection::set_local(GstWebRTCSessionDescription* description, SdpDone done) {
  std::string text = sdp_text(description);
  local_mids_ = sdp_mids(text);
  GstPromise* promise = promise_then(post_, [weak = weak_from_this(), text, done](const GstStructure* reply) {
    std::string error = reply_error(reply);
    return std::function<void()>([weak, text, done, error] {
      if (!weak.lock()) return;
      if (!error.empty())
        done(media_error("set-local-description: " + error));
      else
        done(text);
    });
  });
  g_signal_emit_by_name(webrtc_, "set-local-description", description, promise);
}

void PeerConnection::answer(const std::string& offer_sdp, SdpDone done) {
  GstWebRTCSessionDescription* offer = parse_description(GST_WEBRTC_SDP_TYPE_OFFER, offer_sdp);
  if (!offer) return done(protocol_error("the offer is not valid SDP"));
  // New credentials from the other side: it restarts ICE (a LiveKit server does on a resume).
  const auto offered = ice_credentials(offer_sdp);
  const bool restart = offered && remote_ice_ && *offered != *remote_ice_;
  if (offered) remote_ice_ = offered;
  if (restart) {
    // The restarting side forgot our candidates, and the agent has no new ones to give: the
    // answer carries them, and they are trickled again after it.
    done = [weak = weak_from_this(), done](Result<std::string, RoomError> sdp) {
      auto self = weak.lock();
      if (!self || !sdp) return done(std::move(sdp));
      done(with_candidates(*sdp, self->local_candidates_));
      if (self->callbacks_.ice_candidate)
        for (const auto& candidate : self->local_candidates_) self->callbacks_.ice_candidate(candidate);
    };
  }
  auto weak = weak_from_this();
  GstPromise* remote = promise_then(post_, [weak, done, post = post_](const GstStructure* reply) {
    std::string error = reply_error(reply);
    return std::function<void()>([weak, done, error, post] {
      auto self = weak.lock();
      if (!self) return;
      if (!error.empty()) return done(media_error("set-remote-description: " + error));
      GstPromise* created = promise_then(post, [weak, done](const GstStructure* reply) {
        std::string error = reply_error(reply);
        Description answer = take_description(reply, "answer");
        return std::function<void()>([weak, done, error, answer] {
          auto self = weak.lock();
          if (!self) return;
          if (!answer) return done(media_error("create-answer: " + (error.empty() ? "no answer" : error)));
          // The server opens the DTLS handshake once its side is ready: a first flight of ours
          // could reach it before, be lost, and wait a second for the resend.
          GstWebRTCSessionDescription* passive =
              parse_description(GST_WEBRTC_SDP_TYPE_ANSWER, answer_as_dtls_server(sdp_text(answer.get())));
          if (!passive) return done(media_error("create-answer: the answer cannot be read back"));
          self->set_local(passive, done);
          gst_webrtc_session_description_free(passive);
        });
      });
      g_signal_emit_by_name(self->webrtc_, "create-answer", nullptr, created);
    });
  });
  g_signal_emit_by_name(webrtc_, "set-remote-description", offer, remote);
  gst_webrtc_session_description_free(offer);
}

void PeerConnection::offer(SdpDone done) {
  auto weak = weak_from_this();
  GstPromise* created = promise_then(post_, [weak, done](const GstStructure* reply) {
    std::string error = reply_error(reply);
    Description offer = take_description(reply, "offer");
    return std::function<void()>([weak, done, error, offer] {
      auto self = weak.lock();
      if (!self) return;
      if (!offer) return done(media_error("create-offer: " + (error.empty() ? "no offer" : error)));
      self->set_local(offer.get(), done);
    });
  });
  g_signal_emit_by_name(webrtc_, "create-offer", nullptr, created);
}

void PeerConnection::apply_answer(const std::string& answer_sdp, std::function<void(Result<void, RoomError>)> done) {
  GstWebRTCSessionDescription* answer = parse_description(GST_WEBRTC_SDP_TYPE_ANSWER, answer_sdp);
  if (!answer) return done(protocol_error("the answer is not valid SDP"));
  GstPromise* promise = promise_then(post_, [weak = weak_from_this(), done](const GstStructure* reply) {
    std::string error = reply_error(reply);
    return std::function<void()>([weak, done, error] {
      if (!weak.lock()) return;
      if (error.empty())
        done(Result<void, RoomError>());
      else
        done(media_error("set-remote-description: " + error));
    });
  });
  g_signal_emit_by_name(webrtc_, "set-remote-description", answer, promise);
  gst_webrtc_session_description_free(answer);
}

void PeerConnection::add_candidate(const IceCandidate& candidate) {
  if (candidate.candidate.empty()) return;
  g_signal_emit_by_name(webrtc_, "add-ice-candidate", candidate.mline_index, candidate.candidate.c_str());
}

void PeerConnection::create_data_channel(const std::string& label, bool ordered, std::optional<int> max_retransmits) {
  GstStructure* options = gst_structure_new("config", "ordered", G_TYPE_BOOLEAN, ordered, nullptr);
  if (max_retransmits) gst_structure_set(options, "max-retransmits", G_TYPE_INT, *max_retransmits, nullptr);
  GstWebRTCDataChannel* channel = nullptr;
  g_signal_emit_by_name(webrtc_, "create-data-channel", label.c_str(), options, &channel);
  gst_structure_free(options);
  if (!channel) {
    media_log()->warn("could not create data channel {}", label);
    return;
  }
  auto connect = [&](const char* signal, GCallback callback) {
    g_signal_connect_data(channel, signal, callback, new Hook{weak_from_this(), post_, {}, label}, Hook::free,
                          GConnectFlags(0));
  };
  connect("on-open", as_callback(+[](GstWebRTCDataChannel*, gpointer data) {
            auto* hook = static_cast<Hook*>(data);
            hook->later([label = hook->label](PeerConnection& self) {
              if (self.callbacks_.channel_open) self.callbacks_.channel_open(label);
            });
          }));
  connect("on-message-data", as_callback(&Hook::message_data));
  auto& slot = channels_[label];
  if (slot) gst_object_unref(slot);
  slot = channel;
}

bool PeerConnection::channel_open(const std::string& label) const {
  auto it = channels_.find(label);
  if (it == channels_.end()) return false;
  GstWebRTCDataChannelState state;
  g_object_get(it->second, "ready-state", &state, nullptr);
  return state == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN;
}

bool PeerConnection::send(const std::string& label, const std::string& bytes) {
  if (!channel_open(label)) return false;
  GBytes* data = g_bytes_new(bytes.data(), bytes.size());
  g_signal_emit_by_name(channels_[label], "send-data", data);
  g_bytes_unref(data);
  return true;
}

void PeerConnection::end_streams(const std::string& mid) {
  // As webrtcbin does for an m-line that goes inactive: an end of stream into what the pad feeds.
  GstIterator* pads = gst_element_iterate_src_pads(webrtc_);
  GValue item = G_VALUE_INIT;
  while (gst_iterator_next(pads, &item) == GST_ITERATOR_OK) {
    auto* pad = GST_PAD(g_value_get_object(&item));
    if (mid_of(pad) == mid) {
      if (GstPad* peer = gst_pad_get_peer(pad)) {
        gst_pad_send_event(peer, gst_event_new_eos());
        gst_object_unref(peer);
      }
    }
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(pads);
}

GstPad* PeerConnection::request_send_pad(GstCaps* caps) {
  GstPad* pad = gst_element_request_pad_simple(webrtc_, "sink_%u");
  if (!pad) return nullptr;
  GstWebRTCRTPTransceiver* transceiver = nullptr;
  g_object_get(pad, "transceiver", &transceiver, nullptr);
  if (transceiver) {
    // Without preferences the offer would depend on caps having reached the pad already.
    g_object_set(transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, "codec-preferences", caps,
                 nullptr);
    gst_object_unref(transceiver);
  }
  return pad;
}

std::string PeerConnection::track_id(GstPad* send_pad) {
  // webrtcbin writes "a=ssrc:<ssrc> msid:<stream> <transceiver name>".
  GstWebRTCRTPTransceiver* transceiver = nullptr;
  g_object_get(send_pad, "transceiver", &transceiver, nullptr);
  if (!transceiver) return {};
  std::string id = GST_OBJECT_NAME(transceiver);
  gst_object_unref(transceiver);
  return id;
}

}  // namespace talvenne::room
