/*
 * Checks that the default microphone and speakers open, and holds the mute state of a local track,
 * passing changes on to the room that publishes it.
 */
#include "room/audio_device.h"

#include <gst/gst.h>

#include "room/gst_ref.h"
#include "room/media_runtime.h"

namespace talvenne::room {

namespace {

// Bringing an element to READY opens its device.
bool opens(const char* factory) {
  auto element = sink_ref(gst_element_factory_make(factory, nullptr));
  if (!element) return false;
  const bool ok = gst_element_set_state(element.get(), GST_STATE_READY) != GST_STATE_CHANGE_FAILURE;
  // An element must be back in NULL before its last reference goes; this also closes the device
  // again, so the check holds nothing open.
  gst_element_set_state(element.get(), GST_STATE_NULL);
  return ok;
}

}  // namespace

Result<std::shared_ptr<AudioDevice>, RoomError> AudioDevice::open() {
  ensure_media_engine();
  std::shared_ptr<AudioDevice> device(new AudioDevice());
  if (!opens(device->capture_.c_str())) return no_audio_device_error("the microphone could not be opened");
  if (!opens(device->playout_.c_str())) return no_audio_device_error("the speakers could not be opened");
  return device;
}

AudioDevice::~AudioDevice() = default;

LocalAudioTrack::LocalAudioTrack(std::string name, std::shared_ptr<AudioDevice> device)
    : name_(std::move(name)), device_(std::move(device)) {}

bool LocalAudioTrack::muted() const {
  std::lock_guard lock(mutex_);
  return muted_;
}

void LocalAudioTrack::set_muted(bool muted) {
  std::function<void(bool)> notify;
  {
    std::lock_guard lock(mutex_);
    if (muted_ == muted) return;
    muted_ = muted;
    // Copied under the lock but called after it is released, so the callback may itself use
    // muted() or bind() without deadlocking. Setting the same state again notifies nobody.
    notify = on_mute_;
  }
  if (notify) notify(muted);
}

// Replaces any earlier callback and does not report the current state; Engine::publish_on reads
// muted() for that.
void LocalAudioTrack::bind(std::function<void(bool)> on_mute) {
  std::lock_guard lock(mutex_);
  on_mute_ = std::move(on_mute);
}

std::shared_ptr<LocalAudioTrack> create_local_audio_track(std::string name, std::shared_ptr<AudioDevice> device) {
  return std::make_shared<LocalAudioTrack>(std::move(name), std::move(device));
}

}  // namespace talvenne::room
