#include "room/microphone.h"

#include <random>

#include "room/gst_ref.h"
#include "room/path_watch.h"
#include "room/peer_connection.h"

namespace talvenne::room {

namespace {

// Opus at 48 kHz as the publisher sends it; no RED.
constexpr const char* opus_rtp_caps =
    "application/x-rtp,media=audio,encoding-name=OPUS,payload=111,clock-rate=48000,encoding-params=(string)2,"
    "minptime=(string)10,useinbandfec=(string)1";

}  // namespace

void set_mic_muted(GstElement* volume, bool muted) { g_object_set(volume, "mute", muted ? TRUE : FALSE, nullptr); }

Result<MicChain, RoomError> add_microphone(GstElement* pipeline, PeerConnection& publisher, const std::string& capture,
                                           bool muted, const std::shared_ptr<std::atomic<std::uint64_t>>& sent) {
  // The volume element is where mute silences it. The SSRC is chosen here so the offer can
  // announce it before the first packet has set the pad's caps: without it the server cannot
  // tell which m-line our packets belong to.
  static thread_local std::mt19937 random{std::random_device{}()};
  const std::uint32_t ssrc = random() | 1u;
  const std::string rtp_caps = std::string(opus_rtp_caps) + ",ssrc=(uint)" + std::to_string(ssrc);
  const std::string description = capture +
                                  " ! audioconvert ! audioresample ! audio/x-raw,rate=48000,channels=1"
                                  " ! volume name=mic_volume ! opusenc inband-fec=true dtx=true bitrate=32000"
                                  " frame-size=20 ! rtpopuspay pt=111 ssrc=" +
                                  std::to_string(ssrc) + " ! capsfilter caps=\"" + rtp_caps + "\"";
  ErrorRef parse_error;
  GstElement* bin = gst_parse_bin_from_description(description.c_str(), TRUE, parse_error.out());
  if (!bin) return no_audio_device_error("the microphone: " + error_text(parse_error, "cannot be made"));
  MicChain chain;
  if (GstRef<GstElement> volume{gst_bin_get_by_name(GST_BIN(bin), "mic_volume")}) {
    set_mic_muted(volume.get(), muted);
    chain.volume = volume.get();  // the bin keeps it alive
  }
  gst_bin_add(GST_BIN(pipeline), bin);
  const CapsRef caps(gst_caps_from_string(rtp_caps.c_str()));
  GstRef<GstPad> sink = publisher.request_send_pad(caps.get());
  // The server binds our RTP to the track by the cid: the track id the offer's msid carries.
  if (sink) chain.cid = PeerConnection::track_id(sink.get());
  GstRef<GstPad> src(gst_element_get_static_pad(bin, "src"));
  const bool linked = sink && src && !chain.cid.empty() && gst_pad_link(src.get(), sink.get()) == GST_PAD_LINK_OK;
  if (linked) count_buffers(src.get(), sent);
  if (!linked) return media_error("the microphone cannot be linked to the publisher");
  if (gst_element_sync_state_with_parent(bin) == FALSE) return no_audio_device_error("the microphone does not start");
  return chain;
}

}  // namespace talvenne::room
