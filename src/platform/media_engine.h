// The media engine (GStreamer) of the process, which the ringer's tones and the rooms share.
#pragma once

namespace talvenne::platform {

// Initialises GStreamer once and routes its log; safe from any thread.
void ensure_media_engine();

}  // namespace talvenne::platform
