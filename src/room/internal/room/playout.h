// Remote audio to the speakers: each stream a webrtcbin hands up is decoded and mixed into one
// output, which plays on between callers.
#pragma once

#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "room/gst_ref.h"

namespace talvenne::room {

// When the speakers' sink puts its device's clock right against the pipeline's. The device starts
// late, by a different amount each call (up to a second or two on a sound server that is idle
// when the call begins), and its clock drifts; a correction moves the audio on the device by that
// much at once. The sink's own slaving corrects in hundreds of small steps, wherever the audio is,
// and a device that started late had the caller's first words skipped in steps. Here a
// difference is corrected only while what plays is quiet, a step at a time, each moving the audio
// over quiet already queued rather than into the words that follow; while the audio is loud the
// difference waits for the next pause, unless it has grown beyond all reason.
class SpeakerSlaving {
 public:
  struct Settings {
    std::chrono::nanoseconds quiet_tolerance{std::chrono::microseconds(2500)};
    std::chrono::nanoseconds loud_tolerance{std::chrono::seconds(1)};
    // Less than the device's buffer (30 ms), so that a step back falls on audio still queued.
    std::chrono::nanoseconds step{std::chrono::milliseconds(10)};
  };
  SpeakerSlaving() : SpeakerSlaving(Settings{}) {}
  explicit SpeakerSlaving(Settings settings) : settings_(settings) {}
  // One measure of the device's clock against the pipeline's (ns, positive when the device's runs
  // ahead) while the audio played is quiet or not: the correction to make now, 0 for none.
  std::int64_t on_measure(std::int64_t skew, bool quiet);
  // The sink started afresh (new caps, a flush, a resync): the measures start over.
  void restart() { measured_ = false; }

 private:
  Settings settings_;
  bool measured_ = false;
  std::int64_t average_ = 0;
};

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
  // How many of the mixer's latest buffers in a row were quiet; read by the speakers' sink.
  std::shared_ptr<std::atomic<int>> quiet_run_ = std::make_shared<std::atomic<int>>(0);
  std::mutex mutex_;
  GstRef<GstElement> pipeline_;
  std::optional<std::string> device_sink_;
  std::chrono::milliseconds jitter_buffer_;
  GstElement* mixer_ = nullptr;  // the pipeline's
};

}  // namespace talvenne::room
