// The program's late parts: what only engine requests and calls need, with curl, GStreamer and the
// libraries they pull in, opened by the program after its first frame (platform/late_parts.h).
// The table names each part's own function (in a namespace `parts`): the plain names are the
// program's forwarders.
#include <cstring>

#include "auth/device_key.h"
#include "desk/ports.h"
#include "http/http_worker.h"
#include "ringer/ring_loop.h"
#include "room/media_runtime.h"

namespace {

struct Part {
  const char* name;
  void* function;
};

template <class Function>
void* part(Function function) {
  return reinterpret_cast<void*>(function);
}

const Part parts[] = {
    {"make_http_worker", part(&talvenne::engine::parts::make_http_worker)},
    {"url_parts", part(&talvenne::engine::parts::url_parts)},
    {"p256_key", part(&talvenne::auth::parts::p256_key)},
    {"os_random_bytes", part(&talvenne::auth::parts::os_random_bytes)},
    {"wipe_secret", part(&talvenne::auth::parts::wipe_secret)},
    {"open_default_output", part(&talvenne::ringer::parts::open_default_output)},
    {"make_room_joiner", part(&talvenne::desk::parts::make_room_joiner)},
    {"ensure_media_engine", part(&talvenne::room::parts::ensure_media_engine)},
    {"start_media_runtime", part(&talvenne::room::parts::start_media_runtime)},
    {"sendable_audio_codec_count", part(&talvenne::room::parts::sendable_audio_codec_count)},
};

}  // namespace

extern "C" __attribute__((visibility("default"))) void* talvenne_late_part(const char* name) {
  for (const auto& p : parts)
    if (std::strcmp(p.name, name) == 0) return p.function;
  return nullptr;
}
