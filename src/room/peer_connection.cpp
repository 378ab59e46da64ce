#include "room/peer_connection.h"

#include <gst/sdp/sdp.h>
#include <nice/agent.h>
#include <nice/interfaces.h>

#include <algorithm>
#include <cstdint>

#include "base/log.h"
#include "room/arrival_timing.h"
#include "room/jitter_delay.h"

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

Playout::Playout(GstElement* pipeline, std::optional<std::string> device_sink, std::chrono::milliseconds jitter_buffer)
    : pipeline_(GST_ELEMENT(gst_object_ref(pipeline))),
      device_sink_(std::move(device_sink)),
      jitter_buffer_(jitter_buffer) {}

Playout::~Playout() { gst_object_unref(pipeline_); }

namespace {

// An audio sink's own buffer adds to the delay: its default is 200 ms. 30 ms in 10 ms periods
// leaves the writer about 10 ms after each request for more, as 40 ms did, which rides out a busy
// machine's scheduling; 20 ms in 5 ms periods leaves about 5 and underruns.
// The sink's processing deadline (20 ms by default) goes too: audio late by the jitter buffer is
// as late as the mixer waits for, and the device buffer is counted whole in the delay though a
// write need only come before the device's last period, so a write a little late still plays.
void short_device_buffer(GstElement* element) {
  GObjectClass* type = G_OBJECT_GET_CLASS(element);
  if (g_object_class_find_property(type, "processing-deadline"))
    g_object_set(element, "processing-deadline", guint64(0), nullptr);
  // The mixer's output runs on without gaps, so the sink meets a jump only when the jitter
  // buffer's delay changes: it is applied at once (a gap or a skip of that much, once), where by
  // default the sink would write on as before, running dry or ahead by it for a second.
  if (g_object_class_find_property(type, "alignment-threshold") && g_object_class_find_property(type, "discont-wait"))
    g_object_set(element, "alignment-threshold", guint64(5 * GST_MSECOND), "discont-wait", guint64(0), nullptr);
  // The device starts playing a little after the sink has tied its clock to the pipeline's, by
  // a different amount each call; by default the sink corrects that only beyond 20 ms either way,
  // so the delay differed by as much from call to call. Corrected beyond 2.5 ms.
  if (g_object_class_find_property(type, "drift-tolerance"))
    g_object_set(element, "drift-tolerance", gint64(5000), nullptr);
  if (!g_object_class_find_property(type, "buffer-time") || !g_object_class_find_property(type, "latency-time")) return;
  g_object_set(element, "buffer-time", gint64(30000), "latency-time", gint64(10000), nullptr);
}

// The device element inside the speakers' bin, also one that an auto sink makes only when it starts.
void short_device_buffers(GstElement* sink) {
  if (!GST_IS_BIN(sink)) return short_device_buffer(sink);
  g_signal_connect(sink, "deep-element-added",
                   G_CALLBACK(+[](GstBin*, GstBin*, GstElement* element, gpointer) { short_device_buffer(element); }),
                   nullptr);
  GstIterator* it = gst_bin_iterate_recurse(GST_BIN(sink));
  gst_iterator_foreach(
      it, [](const GValue* item, gpointer) { short_device_buffer(GST_ELEMENT(g_value_get_object(item))); }, nullptr);
  gst_iterator_free(it);
}

}  // namespace

GstElement* Playout::ensure_mixer() {
  if (mixer_ || !device_sink_) return mixer_;
  GError* error = nullptr;
  GstElement* sink = gst_parse_bin_from_description(device_sink_->c_str(), TRUE, &error);
  if (!sink) {
    media_log()->warn("speakers: {}", error ? error->message : "cannot be made");
    if (error) g_error_free(error);
    device_sink_.reset();
    return nullptr;
  }
  short_device_buffers(sink);
  GstElement* mixer = gst_element_factory_make("audiomixer", nullptr);
  GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
  GstElement* resample = gst_element_factory_make("audioresample", nullptr);
  // Output starts with the first stream rather than at running time 0, long past. The mixer
  // adds one output buffer to the delay: 5 ms rather than its default 10.
  g_object_set(mixer, "start-time-selection", 1, "output-buffer-duration", guint64(5 * GST_MSECOND), nullptr);
  // A silent live input keeps the mixer (and the speakers) going between callers: without it
  // the last stream's end would end the mixer, and a later stream would join a finished one.
  GstElement* silence = gst_parse_bin_from_description(
      "audiotestsrc wave=silence is-live=true samplesperbuffer=480 ! capsfilter caps=audio/x-raw,rate=48000,channels=1",
      TRUE, &error);
  gst_bin_add_many(GST_BIN(pipeline_), mixer, convert, resample, sink, nullptr);
  gst_element_link_many(mixer, convert, resample, sink, nullptr);
  if (silence) {
    gst_bin_add(GST_BIN(pipeline_), silence);
    gst_element_link(silence, mixer);
  } else {
    media_log()->warn("speakers: no silent input ({})", error ? error->message : "?");
    if (error) g_error_free(error);
  }
  for (GstElement* e : {sink, resample, convert, mixer}) gst_element_sync_state_with_parent(e);
  if (silence) gst_element_sync_state_with_parent(silence);
  mixer_ = mixer;
  return mixer_;
}

namespace {

// A remote stream that ended: its decoder branch and its mixer input go, off the streaming thread.
struct EndedBranch {
  GstElement* pipeline;
  GstElement* bin;
  GstElement* mixer;
  GstPad* mixer_pad;
};

void release_branch(GstElement*, gpointer data) {
  auto* ended = static_cast<EndedBranch*>(data);
  // The pipeline may be changing state meanwhile (a call that ends as this stream does). Holding
  // its state lock, the removal comes wholly before or wholly after that change: a mixer input
  // released while the mixer stops, or a branch the pipeline brings back up after it went to NULL
  // (its queue's thread then running on in freed memory), cannot happen. Locked, the branch is left
  // out of any change that comes after.
  GST_STATE_LOCK(ended->pipeline);
  gst_element_set_locked_state(ended->bin, TRUE);
  gst_element_release_request_pad(ended->mixer, ended->mixer_pad);
  gst_element_set_state(ended->bin, GST_STATE_NULL);
  gst_bin_remove(GST_BIN(ended->pipeline), ended->bin);
  GST_STATE_UNLOCK(ended->pipeline);
  gst_object_unref(ended->mixer_pad);
  gst_object_unref(ended->mixer);
  gst_object_unref(ended->bin);
  gst_object_unref(ended->pipeline);
  delete ended;
}

// One stream's end must not reach the mixer: it would end the mix for every later stream.
GstPadProbeReturn drop_end_of_stream(GstPad* pad, GstPadProbeInfo* info, gpointer) {
  if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) != GST_EVENT_EOS) return GST_PAD_PROBE_OK;
  GstPad* mixer_pad = gst_pad_get_peer(pad);
  GstElement* bin = gst_pad_get_parent_element(pad);
  GstElement* mixer = mixer_pad ? gst_pad_get_parent_element(mixer_pad) : nullptr;
  GstObject* pipeline = bin ? gst_object_get_parent(GST_OBJECT(bin)) : nullptr;
  if (mixer_pad && bin && mixer && pipeline) {
    gst_element_call_async(mixer, release_branch,
                           new EndedBranch{GST_ELEMENT(pipeline), bin, GST_ELEMENT(gst_object_ref(mixer)), mixer_pad},
                           nullptr);
    gst_object_unref(mixer);
  } else {
    if (mixer_pad) gst_object_unref(mixer_pad);
    if (bin) gst_object_unref(bin);
    if (mixer) gst_object_unref(mixer);
    if (pipeline) gst_object_unref(pipeline);
  }
  return GST_PAD_PROBE_DROP;
}

}  // namespace

bool Playout::link(GstPad* pad) {
  GstCaps* caps = gst_pad_get_current_caps(pad);
  if (!caps) caps = gst_pad_query_caps(pad, nullptr);
  bool opus = false;
  if (caps && gst_caps_get_size(caps) > 0) {
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    const char* media = gst_structure_get_string(s, "media");
    const char* encoding = gst_structure_get_string(s, "encoding-name");
    opus = media && encoding && g_str_equal(media, "audio") && g_ascii_strcasecmp(encoding, "OPUS") == 0;
  }
  if (caps) gst_caps_unref(caps);

  std::lock_guard lock(mutex_);
  GstElement* mixer = opus ? ensure_mixer() : nullptr;
  const char* chain = opus ? "queue ! rtpopusdepay ! opusdec plc=true ! audioconvert ! audioresample"
                           : "fakesink sync=false async=false";
  if (opus && !mixer) chain = "queue ! rtpopusdepay ! opusdec ! fakesink sync=false async=false";
  GError* error = nullptr;
  GstElement* bin = gst_parse_bin_from_description(chain, TRUE, &error);
  if (!bin) {
    media_log()->warn("remote audio: {}", error ? error->message : "cannot be decoded");
    if (error) g_error_free(error);
    return false;
  }
  gst_bin_add(GST_BIN(pipeline_), bin);
  if (mixer) {
    GstPad* mixer_pad = gst_element_request_pad_simple(mixer, "sink_%u");
    GstPad* out = gst_element_get_static_pad(bin, "src");
    gst_pad_link(out, mixer_pad);
    gst_pad_add_probe(out, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, drop_end_of_stream, nullptr, nullptr);
    keep_to_arrival(out, std::chrono::milliseconds(20));
    gst_object_unref(out);
    gst_object_unref(mixer_pad);
  }
  gst_element_sync_state_with_parent(bin);
  GstPad* in = gst_element_get_static_pad(bin, "sink");
  const bool linked = gst_pad_link(pad, in) == GST_PAD_LINK_OK;
  gst_object_unref(in);
  return linked && opus;
}

}  // namespace talvenne::room
