// The SDP steps of a peer connection: webrtcbin answers each through a promise, read on its own
// thread; what comes of it is handed to the strand.
#include <gst/sdp/sdp.h>

#include <utility>

#include "room/peer_connection.h"

namespace talvenne::room {

namespace {

// The reply of a webrtcbin promise is read on webrtcbin's thread; what `take` makes of it runs
// on the strand.
using Take = std::function<std::function<void()>(const GstStructure* reply)>;
struct PromiseHook {
  Post post;
  Take take;
};

void on_promise_changed(GstPromise* promise, gpointer data) {
  auto* hook = static_cast<PromiseHook*>(data);
  // Descriptions are set with an empty reply; a promise that was never answered is an error.
  static const GstStructure* const unanswered = gst_structure_new_empty("unanswered");
  const GstStructure* reply =
      gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED ? gst_promise_get_reply(promise) : unanswered;
  hook->post(hook->take(reply));
  gst_promise_unref(promise);
}

void free_promise_hook(gpointer data) { delete static_cast<PromiseHook*>(data); }

GstPromise* promise_then(Post post, Take take) {
  return gst_promise_new_with_change_func(on_promise_changed, new PromiseHook{std::move(post), std::move(take)},
                                          free_promise_hook);
}

std::string reply_error(const GstStructure* reply) {
  if (!reply) return {};
  if (gst_structure_has_name(reply, "unanswered")) return "no reply from the peer connection";
  if (!gst_structure_has_field(reply, "error")) return {};
  ErrorRef error;
  gst_structure_get(reply, "error", G_TYPE_ERROR, error.out(), nullptr);
  return error_text(error, "unknown error");
}

struct FreeDescription {
  void operator()(GstWebRTCSessionDescription* d) const { gst_webrtc_session_description_free(d); }
};
using OwnedDescription = GstRef<GstWebRTCSessionDescription, FreeDescription>;
// Shared by the closures a promise's reply goes through.
using Description = std::shared_ptr<GstWebRTCSessionDescription>;

Description take_description(const GstStructure* reply, const char* field) {
  GstWebRTCSessionDescription* description = nullptr;
  if (reply && gst_structure_has_field(reply, field))
    gst_structure_get(reply, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &description, nullptr);
  if (!description) return nullptr;
  return Description(description, FreeDescription{});
}

std::string sdp_text(const GstWebRTCSessionDescription* description) {
  return take_string(gst_sdp_message_as_text(description->sdp));
}

OwnedDescription parse_description(GstWebRTCSDPType type, const std::string& text) {
  GstSDPMessage* sdp = nullptr;
  if (gst_sdp_message_new_from_text(text.c_str(), &sdp) != GST_SDP_OK) return {};
  return OwnedDescription(gst_webrtc_session_description_new(type, sdp));
}

}  // namespace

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
  g_signal_emit_by_name(webrtc_.get(), "set-local-description", description, promise);
}

void PeerConnection::answer(const std::string& offer_sdp, SdpDone done) {
  OwnedDescription offer = parse_description(GST_WEBRTC_SDP_TYPE_OFFER, offer_sdp);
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
  GstPromise* remote = promise_then(post_, [weak, done](const GstStructure* reply) {
    std::string error = reply_error(reply);
    return std::function<void()>([weak, done, error] {
      auto self = weak.lock();
      if (!self) return;
      if (!error.empty()) return done(media_error("set-remote-description: " + error));
      self->create_description("answer", done, [done](PeerConnection& self, GstWebRTCSessionDescription* answer) {
        // The server opens the DTLS handshake once its side is ready: a first flight of ours
        // could reach it before, be lost, and wait a second for the resend.
        OwnedDescription passive =
            parse_description(GST_WEBRTC_SDP_TYPE_ANSWER, answer_as_dtls_server(sdp_text(answer)));
        if (!passive) return done(media_error("create-answer: the answer cannot be read back"));
        self.set_local(passive.get(), done);
      });
    });
  });
  g_signal_emit_by_name(webrtc_.get(), "set-remote-description", offer.get(), remote);
}

void PeerConnection::offer(SdpDone done, bool restart_ice) {
  create_description("offer", done, [done, restart_ice](PeerConnection& self, GstWebRTCSessionDescription* offer) {
    if (!restart_ice) return self.set_local(offer, done);
    // webrtcbin gives its agent the credentials of the description it is handed, so new ones
    // here are an ICE restart once the agent's old checks are gone (the new ones start with the
    // answer). The server forgets our candidates as it restarts: the offer carries them, and
    // they are trickled again after it.
    const std::string text =
        with_candidates(with_ice_credentials(sdp_text(offer), fresh_ice_credentials()), self.local_candidates_);
    OwnedDescription restarted = parse_description(GST_WEBRTC_SDP_TYPE_OFFER, text);
    if (!restarted) return done(media_error("create-offer: the restarted offer cannot be read back"));
    self.restart_agent();
    self.restarting_ = true;
    self.set_local(restarted.get(), [weak = self.weak_from_this(), done](Result<std::string, RoomError> sdp) {
      auto self = weak.lock();
      if (!self || !sdp) return done(std::move(sdp));
      done(std::move(sdp));
      if (self->callbacks_.ice_candidate)
        for (const auto& candidate : self->local_candidates_) self->callbacks_.ice_candidate(candidate);
    });
  });
}

void PeerConnection::create_description(const std::string& kind, SdpDone done, TakeDescription take) {
  const std::string step = "create-" + kind;
  GstPromise* created =
      promise_then(post_, [weak = weak_from_this(), kind, step, done, take](const GstStructure* reply) {
        std::string error = reply_error(reply);
        Description description = take_description(reply, kind.c_str());
        return std::function<void()>([weak, kind, step, done, take, error, description] {
          auto self = weak.lock();
          if (!self) return;
          if (!description) return done(media_error(step + ": " + (error.empty() ? "no " + kind : error)));
          take(*self, description.get());
        });
      });
  g_signal_emit_by_name(webrtc_.get(), step.c_str(), nullptr, created);
}

void PeerConnection::apply_answer(const std::string& answer_sdp, std::function<void(Result<void, RoomError>)> done) {
  OwnedDescription answer = parse_description(GST_WEBRTC_SDP_TYPE_ANSWER, answer_sdp);
  if (!answer) return done(protocol_error("the answer is not valid SDP"));
  GstPromise* promise = promise_then(post_, [weak = weak_from_this(), done](const GstStructure* reply) {
    std::string error = reply_error(reply);
    return std::function<void()>([weak, done, error] {
      auto self = weak.lock();
      if (!self) return;
      if (!error.empty()) return done(media_error("set-remote-description: " + error));
      // Our restart threw away the server's candidates: its answer's credentials go with them.
      if (std::exchange(self->restarting_, false))
        for (auto candidate : std::exchange(self->remote_candidates_, {})) self->add_candidate(candidate);
      done(Result<void, RoomError>());
    });
  });
  g_signal_emit_by_name(webrtc_.get(), "set-remote-description", answer.get(), promise);
}

}  // namespace talvenne::room
