// Telling a stalled media path: what arrives from the server on a peer connection is counted
// (everything the ICE agent hands up: RTP, RTCP, DTLS, SCTP), and a path that should carry
// packets but has had none for a while is quiet. A server sends RTCP on a live path every few
// seconds even when the other side is silent (its sender reports, its receiver reports of our
// audio), and a silent caller still sends comfort noise or DTX frames, so a few quiet seconds on
// a live path mean the path is gone, long before the signalling ping times out.
#pragma once

#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include "base/clock.h"

namespace talvenne::room {

// Counts the packets a webrtcbin receives from the network.
class ArrivalCounter {
 public:
  explicit ArrivalCounter(GstElement* webrtcbin);
  // Packets so far; first starts counting on ICE sources made since the last call.
  std::uint64_t count();

 private:
  GstElement* webrtc_;
  std::shared_ptr<std::atomic<std::uint64_t>> count_ = std::make_shared<std::atomic<std::uint64_t>>(0);
};

// Counts the buffers (and buffers in lists) that pass `pad`.
void count_buffers(GstPad* pad, const std::shared_ptr<std::atomic<std::uint64_t>>& count);

// Decides from samples taken on the clock whether a path has gone quiet.
class StallWatch {
 public:
  explicit StallWatch(std::chrono::milliseconds after) : after_(after) {}
  // One sample: the path's packet count at `now`, and whether packets should be arriving. Gives
  // whether the path is quiet: live, and no new packet for `after` (from its last packet, or from
  // when it became live).
  bool sample(Clock::steady_time now, std::uint64_t count, bool live);
  bool quiet() const { return quiet_; }
  // Whether the last sample was of a live path.
  bool live() const { return live_; }
  // When the path last had a packet, or became live.
  Clock::steady_time since() const { return since_; }

 private:
  std::chrono::milliseconds after_;
  bool live_ = false;
  bool quiet_ = false;
  std::uint64_t count_ = 0;
  Clock::steady_time since_{};
};

}  // namespace talvenne::room
