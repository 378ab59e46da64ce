// How long remote audio waits for late packets, following the jitter measured on its way in:
// small on a clean path, growing at once with the delays packets arrive with, shrinking step by
// step once they have been smaller for a while. GStreamer's jitter buffer keeps one fixed delay;
// this sets it from the arrivals it is fed.
//
// The few latest packets remembered do not count: a lone late packet or two is most often this
// process, or a server on the way, held up for a moment, and growing for them would add their
// lateness to the whole call for as long as they are remembered. On a jittery path the packets
// just below the latest are as late as the latest, so it grows as before. (An adaptive buffer
// that follows a high percentile of the delays, as the reference client's does, ignores them too.)
// A delay spike (a route or a radio link holding every packet for a while, then letting them all
// go at once) is one such moment however many packets it held: the packets that arrive together
// with an earlier, later one count once, as that one.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include <gst/gst.h>

namespace talvenne::room {

class JitterDelay {
 public:
  struct Settings {
    std::chrono::milliseconds least{20};
    std::chrono::milliseconds most{200};
    // Above the largest lateness seen: what a packet a little later than any before still meets.
    std::chrono::milliseconds margin{10};
    // Delays are whole steps; a shrink is one step at a time.
    std::chrono::milliseconds step{10};
    // How long a lateness counts, and how long it must stay smaller before the delay shrinks.
    std::chrono::seconds memory{10};
    // How many of the latest packets remembered are left out (at most `kept` - 1).
    int outliers = 4;
    // Packets arriving within this of the one before them, which was sent earlier, came together.
    std::chrono::microseconds together{2000};
  };
  explicit JitterDelay(Settings settings) : settings_(settings), delay_(settings.least) {
    settings_.most = std::max(settings_.most, settings_.least);
    settings_.outliers = std::clamp(settings_.outliers, 0, kept - 1);
  }

  // A packet with RTP timestamp `rtp` (of a clock at `clock_rate`) arrived at `arrival` (ns, any
  // steady time base). The new delay when it should change.
  std::optional<std::chrono::milliseconds> on_packet(std::int64_t arrival, std::uint32_t rtp, int clock_rate);

  std::chrono::milliseconds delay() const { return delay_; }

 private:
  static constexpr int kept = 8;
  // Transit (arrival less the RTP time, ns) seen within one second of arrivals: the least, and
  // the largest few, latest first.
  struct Second {
    std::int64_t start, least;
    std::array<std::int64_t, kept> latest;
    int count;
  };
  Settings settings_;
  std::chrono::milliseconds delay_;
  std::deque<Second> seconds_;
  std::vector<std::int64_t> pool_;        // reused from packet to packet
  std::optional<std::int64_t> last_rtp_;  // unwrapped
  std::int64_t last_change_ = 0;
  std::optional<std::int64_t> last_arrival_;
};

// Lets the delay of a jitter buffer (an rtpjitterbuffer) follow the jitter of the packets that
// reach it; starts at `settings.least`.
void follow_jitter(GstElement* jitterbuffer, JitterDelay::Settings settings);

}  // namespace talvenne::room
