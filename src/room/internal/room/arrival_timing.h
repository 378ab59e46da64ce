// Keeps remote audio timed by when it arrives, not only by the sender's clock. The jitter buffer
// stamps packets from their RTP timestamps; a sender whose timestamps leap ahead of its sending
// (a loaded or stalled sender does) gets stamps that lie in the future, and the mixer holds such
// audio back until then: every later packet queues behind it and the delay grows by the leap.
#pragma once

#include <chrono>
#include <cstdint>

#include <gst/gst.h>

namespace talvenne::room {

class ArrivalTiming {
 public:
  // Stamps up to `slack` ahead of arrival are kept as they are.
  explicit ArrivalTiming(std::chrono::nanoseconds slack) : slack_(slack.count()) {}

  // The running time for audio stamped `stamped` that leaves the decoder at `now` (running
  // times in nanoseconds). Audio that would lie ahead of its arrival is moved back by the
  // lead, and stays moved while the lead lasts, so the sound stays continuous; once the
  // sender's stamps come back, so does the shift.
  std::int64_t retime(std::int64_t stamped, std::int64_t now);

  std::int64_t shift() const { return shift_; }

 private:
  std::int64_t slack_;
  std::int64_t shift_ = 0;
};

// Applies an ArrivalTiming to the buffers leaving `pad` (in the pad's running time).
void keep_to_arrival(GstPad* pad, std::chrono::nanoseconds slack);

}  // namespace talvenne::room
