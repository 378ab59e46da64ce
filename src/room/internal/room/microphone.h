// Our microphone as the publisher sends it: captured, made mono at 48 kHz, Opus-encoded and put
// in RTP, in a bin of the session's pipeline linked to a send pad of the publisher.
#pragma once

#include <gst/gst.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "base/result.h"
#include "room/room_error.h"

namespace talvenne::room {

class PeerConnection;

struct MicChain {
  GstElement* volume = nullptr;  // where mute silences it; the pipeline holds it
  std::string cid;               // the track id the publisher's offer gives it
};

// Adds the chain from the `capture` device (a pipeline description) to `pipeline`, started and
// linked to a new send pad of `publisher`; `sent` counts the packets it sends.
Result<MicChain, RoomError> add_microphone(GstElement* pipeline, PeerConnection& publisher, const std::string& capture,
                                           bool muted, const std::shared_ptr<std::atomic<std::uint64_t>>& sent);

void set_mic_muted(GstElement* volume, bool muted);

}  // namespace talvenne::room
