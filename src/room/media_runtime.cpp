#include "room/media_runtime.h"

#include <gst/gst.h>

#include <mutex>

#include "room/gst_log.h"

namespace talvenne::room {

void ensure_media_engine() {
  static std::once_flag once;
  std::call_once(once, [] {
    gst_init(nullptr, nullptr);
    route_gstreamer_log();
  });
}

namespace {

bool has_element(const char* name) {
  GstElementFactory* factory = gst_element_factory_find(name);
  if (!factory) return false;
  gst_object_unref(factory);
  return true;
}

}  // namespace

int sendable_audio_codec_count() {
  ensure_media_engine();
  if (!has_element("webrtcbin")) return 0;
  // Each codec needs its encoder and its RTP payloader; telephone-event needs only its source.
  struct Codec {
    const char* encoder;
    const char* payloader;
  };
  static constexpr Codec codecs[] = {
      {"opusenc", "rtpopuspay"},    {"mulawenc", "rtppcmupay"}, {"alawenc", "rtppcmapay"},
      {"avenc_g722", "rtpg722pay"}, {nullptr, "rtpdtmfsrc"},
  };
  int count = 0;
  for (const auto& codec : codecs)
    if ((!codec.encoder || has_element(codec.encoder)) && has_element(codec.payloader)) ++count;
  return count;
}

}  // namespace talvenne::room
