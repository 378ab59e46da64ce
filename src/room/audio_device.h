// The computer's default microphone and speakers, and the local microphone track made from them.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/result.h"
#include "room/room_error.h"

namespace talvenne::room {

// Owned by whoever runs the calls (no process-wide current device): a room plays through the
// device in its options and captures from the device of the track it publishes.
class AudioDevice {
 public:
  // Checks that the default capture and playout devices open.
  static Result<std::shared_ptr<AudioDevice>, RoomError> open();
  ~AudioDevice();

  // GStreamer element descriptions the rooms build their chains from.
  const std::string& capture() const { return capture_; }
  const std::string& playout() const { return playout_; }

 private:
  AudioDevice() = default;
  std::string capture_ = "autoaudiosrc";
  std::string playout_ = "autoaudiosink";
};

// A local audio track. Muting takes effect in the room it is published in: silence before the
// encoder and the mute request to the server.
class LocalAudioTrack {
 public:
  LocalAudioTrack(std::string name, std::shared_ptr<AudioDevice> device);

  const std::string& name() const { return name_; }
  const std::shared_ptr<AudioDevice>& device() const { return device_; }
  bool muted() const;
  void set_muted(bool muted);

  // Set by the room that publishes the track; called on set_muted.
  void bind(std::function<void(bool)> on_mute);

 private:
  std::string name_;
  std::shared_ptr<AudioDevice> device_;
  mutable std::mutex mutex_;
  bool muted_ = false;
  std::function<void(bool)> on_mute_;
};

// The track named `name` capturing from the device's microphone.
std::shared_ptr<LocalAudioTrack> create_local_audio_track(std::string name, std::shared_ptr<AudioDevice> device);

}  // namespace talvenne::room
