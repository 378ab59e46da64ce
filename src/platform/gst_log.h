// GStreamer's debug log, carried into the media engine's spdlog logger (log::media_target).
#pragma once

namespace talvenne::platform {

// Replaces GStreamer's own stderr printer with the media logger, at a threshold that follows that
// logger's level, so messages nobody will see are never formatted. Call after gst_init(); calling
// it again adds no second copy.
void route_gstreamer_log();

}  // namespace talvenne::platform
