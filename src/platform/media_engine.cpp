/*
 * Runs gst_init and then the log routing under one call_once, so concurrent callers return only
 * when both are done.
 */
#include "platform/media_engine.h"

#include <gst/gst.h>

#include <mutex>

#include "platform/gst_log.h"

namespace talvenne::platform {

void ensure_media_engine() {
  static std::once_flag once;
  std::call_once(once, [] {
    gst_init(nullptr, nullptr);
    route_gstreamer_log();
  });
}

}  // namespace talvenne::platform
