// Remote audio to the speakers: each stream a webrtcbin hands up is decoded and mixed into one
// output, which plays on between callers.
#pragma once

#include <gst/gst.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "room/gst_ref.h"

namespace talvenne::room {

// Decodes remote audio and plays it; shared with GStreamer's streaming threads.
class Playout {
 public:
  // Without a device the audio is decoded and dropped. Remote audio waits `jitter_buffer` for
  // late and reordered packets.
  Playout(GstElement* pipeline, std::optional<std::string> device_sink, std::chrono::milliseconds jitter_buffer);
  std::chrono::milliseconds jitter_buffer() const { return jitter_buffer_; }
  // Links a new webrtcbin src pad to a decoder and the mixer; from a streaming thread.
  bool link(GstPad* pad);

 private:
  GstElement* ensure_mixer();
  std::mutex mutex_;
  GstRef<GstElement> pipeline_;
  std::optional<std::string> device_sink_;
  std::chrono::milliseconds jitter_buffer_;
  GstElement* mixer_ = nullptr;  // the pipeline's
};

}  // namespace talvenne::room
