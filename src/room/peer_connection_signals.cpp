// webrtcbin's and its data channels' signal handlers. They run on GStreamer's threads and only
// post what they saw to the strand, where the connection (if it is still there) takes it.
#include "room/peer_connection.h"
#include "room/playout.h"

namespace talvenne::room {

namespace {

template <class R, class... A>
GCallback as_callback(R (*f)(A...)) {
  return reinterpret_cast<GCallback>(f);
}

std::string label_of(GstWebRTCDataChannel* channel) {
  gchar* label = nullptr;
  g_object_get(channel, "label", &label, nullptr);
  return take_string(label);
}

}  // namespace

// No pointer to the connection itself, only a way back. The playout only weakly: it holds the
// pipeline, which holds these handlers through webrtcbin.
struct PeerConnection::Hook {
  std::weak_ptr<PeerConnection> pc;
  Post post;
  std::weak_ptr<Playout> playout;
  std::string label;  // data channel hooks only

  // Runs `f` on the strand with the connection, unless it has gone by then.
  template <class F>
  void later(F f) const {
    post([pc = pc, f = std::move(f)] {
      if (auto self = pc.lock()) f(*self);
    });
  }
  // Connects `handler` with a copy of this hook of its own, freed with the connection.
  template <class R, class... A>
  void connect(gpointer instance, const char* signal, R (*handler)(A...)) const {
    g_signal_connect_data(instance, signal, as_callback(handler), new Hook(*this), free, GConnectFlags(0));
  }
  static void free(gpointer data, GClosure*) { delete static_cast<Hook*>(data); }
  static const Hook& of(gpointer data) { return *static_cast<const Hook*>(data); }

  void message(std::string text) const {
    later([label = label, text = std::move(text)](PeerConnection& self) {
      if (self.callbacks_.data) self.callbacks_.data(label, text);
    });
  }

  // webrtcbin's.
  static void ice_candidate(GstElement*, guint index, gchar* candidate, gpointer data) {
    of(data).later([index, text = std::string(candidate ? candidate : "")](PeerConnection& self) {
      self.on_candidate(index, text);
    });
  }
  static void connection_state(GstElement* webrtc, GParamSpec*, gpointer data) {
    GstWebRTCPeerConnectionState state;
    g_object_get(webrtc, "connection-state", &state, nullptr);
    of(data).later([state](PeerConnection& self) {
      if (self.callbacks_.state) self.callbacks_.state(state);
    });
  }
  // A channel the server opened. Its signals are connected here, before the first message can
  // arrive; the connection takes it on the strand.
  static void data_channel(GstElement*, GstWebRTCDataChannel* channel, gpointer data) {
    const auto& hook = of(data);
    const Hook channel_hook{hook.pc, hook.post, {}, label_of(channel)};
    channel_hook.connect(channel, "on-message-data", message_data);
    channel_hook.connect(channel, "on-message-string", message_string);
    // Owned by the task until the map takes it: a connection gone by then drops it.
    std::shared_ptr<GstWebRTCDataChannel> held(GST_WEBRTC_DATA_CHANNEL(gst_object_ref(channel)), unref::Object{});
    hook.later(
        [held, name = channel_hook.label](PeerConnection& self) { self.remote_channels_[name] = add_ref(held.get()); });
  }
  // Remote audio is played; the connection hears of it once it is linked.
  static void pad_added(GstElement*, GstPad* pad, gpointer data) {
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
    const auto& hook = of(data);
    auto playout = hook.playout.lock();
    const bool audio = playout && playout->link(pad);
    std::string mid = mid_of(pad);
    if (!audio) return;
    hook.later([mid](PeerConnection& self) {
      if (self.callbacks_.audio_track) self.callbacks_.audio_track(mid);
    });
  }

  // A data channel's, from SCTP's thread.
  static void channel_opened(GstWebRTCDataChannel*, gpointer data) {
    of(data).later([label = of(data).label](PeerConnection& self) {
      if (self.callbacks_.channel_open) self.callbacks_.channel_open(label);
    });
  }
  static void message_data(GstWebRTCDataChannel*, GBytes* bytes, gpointer data) {
    gsize size = 0;
    const auto* p = static_cast<const char*>(bytes ? g_bytes_get_data(bytes, &size) : nullptr);
    of(data).message(std::string(p ? p : "", size));
  }
  static void message_string(GstWebRTCDataChannel*, gchar* text, gpointer data) {
    of(data).message(std::string(text ? text : ""));
  }
};

void PeerConnection::connect_signals(const std::shared_ptr<Playout>& playout) {
  const Hook hook{weak_from_this(), post_, playout, {}};
  hook.connect(webrtc_.get(), "on-ice-candidate", Hook::ice_candidate);
  hook.connect(webrtc_.get(), "notify::connection-state", Hook::connection_state);
  hook.connect(webrtc_.get(), "on-data-channel", Hook::data_channel);
  hook.connect(webrtc_.get(), "pad-added", Hook::pad_added);
}

void PeerConnection::watch_channel(GstWebRTCDataChannel* channel, const std::string& label) {
  const Hook hook{weak_from_this(), post_, {}, label};
  hook.connect(channel, "on-open", Hook::channel_opened);
  hook.connect(channel, "on-message-data", Hook::message_data);
}

}  // namespace talvenne::room
