// One webrtcbin peer connection. Every callback is handed to `post` (the room's strand) and
// never runs on GStreamer's threads; calls into it are made from that strand.
#pragma once

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "room/gst_ref.h"
#include "room/room_error.h"
#include "room/sdp_tools.h"

namespace talvenne::room {

using Post = std::function<void(std::function<void()>)>;

// How a peer connection finds its way to the media server.
struct IceSettings {
  IceServers servers;
  bool relay_only = false;
  // The media server is on this machine: candidates on the loopback interface as well.
  bool loopback = false;
};

// Decodes remote audio and plays it (room/playout.h).
class Playout;

class PeerConnection : public std::enable_shared_from_this<PeerConnection> {
 public:
  struct Callbacks {
    std::function<void(IceCandidate)> ice_candidate;
    std::function<void(GstWebRTCPeerConnectionState)> state;
    std::function<void(std::string label, std::string bytes)> data;
    std::function<void(std::string label)> channel_open;
    std::function<void(std::string mid)> audio_track;
  };
  // Result of an SDP step: the local SDP text.
  using SdpDone = std::function<void(Result<std::string, RoomError> sdp)>;

  static Result<std::shared_ptr<PeerConnection>, RoomError> create(GstElement* pipeline, const std::string& name,
                                                                   const IceSettings& ice,
                                                                   std::shared_ptr<Playout> playout, Post post,
                                                                   Callbacks callbacks);

  // Remote offer in, local answer out (set as local description).
  void answer(const std::string& offer_sdp, SdpDone done);
  // Local offer out (set as local description). `restart_ice`: with new ICE credentials and the
  // agent's checks begun anew, as an ICE restart (webrtcbin 1.22 has none of its own).
  void offer(SdpDone done, bool restart_ice = false);
  void apply_answer(const std::string& answer_sdp, std::function<void(Result<void, RoomError>)> done);
  void add_candidate(const IceCandidate& candidate);

  void create_data_channel(const std::string& label, bool ordered, std::optional<int> max_retransmits);
  bool channel_open(const std::string& label) const;
  bool send(const std::string& label, const std::string& bytes);
  // The same on a channel the server opened (it may not read it; its acknowledgement still comes).
  bool send_on_server_channel(const std::string& label, const std::string& bytes);

  // Ends what plays of the remote streams on m-line `mid`: its track ended or was replaced.
  void end_streams(const std::string& mid);

  // A sink pad for an RTP stream to send, its transceiver send-only with these caps.
  GstRef<GstPad> request_send_pad(GstCaps* caps);
  // The track id the offer's msid gives the stream of this send pad ("" when there is none).
  static std::string track_id(GstPad* send_pad);
  // The mid of the transceiver a webrtcbin pad belongs to ("" when there is none yet).
  static std::string mid_of(GstPad* pad);

  GstElement* element() const { return webrtc_.get(); }

 private:
  PeerConnection(Post post, Callbacks callbacks) : post_(std::move(post)), callbacks_(std::move(callbacks)) {}
  // What GStreamer's signal handlers hold, and the handlers (peer_connection_signals.cpp).
  struct Hook;
  // webrtcbin's signals: candidates, connection state, the server's data channels, remote audio.
  void connect_signals(const std::shared_ptr<Playout>& playout);
  // The signals of a data channel of ours: it opens, a message comes.
  void watch_channel(GstWebRTCDataChannel* channel, const std::string& label);
  void set_local(GstWebRTCSessionDescription* description, SdpDone done);
  // Has webrtcbin make our description (`kind` "offer" or "answer") and hands it to `take` on the
  // strand; a failure goes to `done`.
  using TakeDescription = std::function<void(PeerConnection& self, GstWebRTCSessionDescription* description)>;
  void create_description(const std::string& kind, SdpDone done, TakeDescription take);
  void on_candidate(unsigned index, std::string candidate);
  // The ICE agent's checks thrown away, its remote candidates with them (its local ones stay).
  void restart_agent();

  Post post_;
  Callbacks callbacks_;
  GstRef<GstElement> webrtc_;
  std::vector<std::string> local_mids_;
  std::vector<IceCandidate> local_candidates_;
  std::optional<IceCredentials> remote_ice_;
  // The server's trickled candidates, given again after an ICE restart of ours.
  std::vector<IceCandidate> remote_candidates_;
  // An offer restarting ICE awaits its answer.
  bool restarting_ = false;
  // Ours, by label: what send() and channel_open() look at.
  std::map<std::string, GstRef<GstWebRTCDataChannel>> channels_;
  // The server's, by label: only held while the connection lasts.
  std::map<std::string, GstRef<GstWebRTCDataChannel>> remote_channels_;
};

}  // namespace talvenne::room
