// The program's late parts: what only engine requests and calls need, with curl, GStreamer and the
// libraries they pull in, opened by the program after its first frame (platform/late_parts.h).
// The module's functions are its own (late_parts.map), so the table names the code itself, never
// the program's forwarders of the same names.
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
    {"make_http_worker", part(&talvenne::engine::make_http_worker)},
    {"url_parts", part(&talvenne::engine::url_parts)},
    {"p256_key", part(&talvenne::auth::p256_key)},
    {"os_random_bytes", part(&talvenne::auth::os_random_bytes)},
    {"wipe_secret", part(&talvenne::auth::wipe_secret)},
    {"open_default_output", part(&talvenne::ringer::open_default_output)},
    {"make_room_joiner", part(&talvenne::desk::make_room_joiner)},
    {"ensure_media_engine", part(&talvenne::room::ensure_media_engine)},
    {"start_media_runtime", part(&talvenne::room::start_media_runtime)},
    {"sendable_audio_codec_count", part(&talvenne::room::sendable_audio_codec_count)},
};

}  // namespace

extern "C" __attribute__((visibility("default"))) void* talvenne_late_part(const char* name) {
  for (const auto& p : parts)
    if (std::strcmp(p.name, name) == 0) return p.function;
  return nullptr;
}
