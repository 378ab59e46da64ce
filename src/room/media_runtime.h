// The media engine (GStreamer) shared by every room of the process.
#pragma once

#include "platform/media_engine.h"

typedef struct _GstElement GstElement;

namespace talvenne::room {

// GStreamer's start-up, which the rooms take from below like the ringer's tones.
using platform::ensure_media_engine;

// Starts the engine and makes the process's DTLS certificate on a thread of its own, so neither
// the caller nor the first join waits for them. For the program's start; later calls do nothing.
void start_media_runtime();

// How many of the audio codecs a call sends the engine can encode and send over RTP (for the
// self-test): Opus, so 1 or 0. 0 when the WebRTC element itself is missing.
int sendable_audio_codec_count();

// Counts a room's media pipeline as alive until GStreamer frees it.
void count_media_pipeline(GstElement* pipeline);
// How many rooms' media pipelines are alive in the process: a room that has ended leaves none.
int live_media_pipelines();
// The same for peer connections (webrtcbin elements).
void count_peer_connection(GstElement* webrtcbin);
int live_peer_connections();

}  // namespace talvenne::room
