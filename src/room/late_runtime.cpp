// The program's media engine (GStreamer): in its late parts.
#include "platform/late_parts.h"
#include "room/media_runtime.h"

namespace talvenne::room {

void ensure_media_engine() {
  // The static keeps the function found, so the lookup is done on the first call and reused after
  // it. The type follows the header's declaration; the quoted name must be kept in step by hand.
  static const auto part = platform::late_function<decltype(&ensure_media_engine)>("ensure_media_engine");
  part();
}

void start_media_runtime() {
  static const auto part = platform::late_function<decltype(&start_media_runtime)>("start_media_runtime");
  part();
}

int sendable_audio_codec_count() {
  static const auto part = platform::late_function<decltype(&sendable_audio_codec_count)>("sendable_audio_codec_count");
  return part();
}

}  // namespace talvenne::room
