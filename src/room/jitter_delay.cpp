#include "room/jitter_delay.h"

#include <algorithm>
#include <cstddef>
#include <functional>

#include "base/log.h"
#include "room/gst_ref.h"
#include "room/packet_tap.h"

namespace talvenne::room {

namespace {

constexpr std::int64_t ms_ns = 1'000'000;

std::int64_t round_up(std::int64_t value, std::int64_t step) { return (value + step - 1) / step * step; }

}  // namespace

std::optional<std::chrono::milliseconds> JitterDelay::on_packet(std::int64_t arrival, std::uint32_t rtp,
                                                                int clock_rate) {
  if (clock_rate <= 0) return std::nullopt;
  // RTP time runs on, across its 32-bit wrap.
  std::int64_t unwrapped = rtp;
  if (last_rtp_) unwrapped = *last_rtp_ + std::int32_t(rtp - std::uint32_t(*last_rtp_));
  const bool together = last_rtp_ && last_arrival_ && unwrapped > *last_rtp_ &&
                        arrival - *last_arrival_ < std::chrono::nanoseconds(settings_.together).count();
  last_rtp_ = unwrapped;
  last_arrival_ = arrival;
  // In whole seconds and the rest, so that long calls do not overflow.
  const std::int64_t sent =
      unwrapped / clock_rate * 1'000'000'000 + unwrapped % clock_rate * 1'000'000'000 / clock_rate;
  const std::int64_t transit = arrival - sent;

  const std::int64_t memory = std::chrono::duration_cast<std::chrono::nanoseconds>(settings_.memory).count();
  const std::int64_t most = settings_.most.count() * ms_ns;
  // A transit further from the last second's than any delay could cover is a new timeline (the
  // sender restarted or leapt its clock), not lateness: measured afresh.
  if (!seconds_.empty() && (transit > seconds_.back().least + most || transit < seconds_.back().latest.front() - most))
    seconds_.clear();
  while (!seconds_.empty() && arrival - seconds_.front().start >= memory) seconds_.pop_front();
  if (seconds_.empty() || arrival - seconds_.back().start >= 1'000'000'000)
    seconds_.push_back({arrival, transit, {}, 0});
  auto& now = seconds_.back();
  now.least = std::min(now.least, transit);
  // Into the second's latest few, latest first; one that came with a later one before it is
  // counted as that one, already in.
  int n = now.count;
  if (together) {
  } else if (n < kept) {
    now.latest[n++] = transit;
  } else if (transit > now.latest[kept - 1]) {
    now.latest[kept - 1] = transit;
  }
  for (int i = n - 1; i > 0 && now.latest[i] > now.latest[i - 1]; --i) std::swap(now.latest[i], now.latest[i - 1]);
  now.count = n;

  // The least transit, and the latest that counts: past the few latest of all those remembered.
  const auto left_out = std::size_t(settings_.outliers);
  pool_.clear();
  std::int64_t least = transit;
  for (const auto& s : seconds_) {
    least = std::min(least, s.least);
    pool_.insert(pool_.end(), s.latest.begin(), s.latest.begin() + s.count);
  }
  std::int64_t latest = least;
  if (pool_.size() > left_out) {
    std::nth_element(pool_.begin(), pool_.begin() + std::ptrdiff_t(left_out), pool_.end(), std::greater<>());
    latest = pool_[left_out];
  }
  const std::int64_t step = settings_.step.count() * ms_ns;
  const std::int64_t wanted = std::clamp(round_up(latest - least + settings_.margin.count() * ms_ns, step),
                                         settings_.least.count() * ms_ns, most);
  const std::int64_t delay = delay_.count() * ms_ns;
  std::int64_t next = delay;
  if (wanted > delay)
    next = wanted;
  else if (wanted < delay && arrival - last_change_ >= memory)
    next = std::max(wanted, delay - step);
  if (next == delay) return std::nullopt;
  last_change_ = arrival;
  delay_ = std::chrono::milliseconds(next / ms_ns);
  return delay_;
}

namespace {

struct Follower {
  JitterDelay delay;
  GstElement* jitterbuffer;  // the probe's pad belongs to it
};

// The jitter buffer learns the rate from its parent, and the packets' caps may not carry it; the
// audio we play is Opus, whose RTP clock always runs at 48 kHz.
int clock_rate_of(GstPad* pad) {
  int rate = 48000;
  CapsRef caps(gst_pad_get_current_caps(pad));
  if (caps && gst_caps_get_size(caps.get()) > 0)
    gst_structure_get_int(gst_caps_get_structure(caps.get(), 0), "clock-rate", &rate);
  return rate;
}

void on_packet(Follower& follower, GstPad* pad, GstBuffer* buffer) {
  // The RTP timestamp is bytes 4-7 of the fixed header.
  std::uint8_t header[8];
  if (gst_buffer_extract(buffer, 0, header, sizeof header) != sizeof header || (header[0] >> 6) != 2) return;
  const std::uint32_t rtp = std::uint32_t(header[4]) << 24 | std::uint32_t(header[5]) << 16 |
                            std::uint32_t(header[6]) << 8 | std::uint32_t(header[7]);
  // Arrival as the jitter buffer itself counts it: the stamp the network source gave the packet.
  std::int64_t arrival = 0;
  if (GST_BUFFER_DTS_IS_VALID(buffer)) {
    arrival = std::int64_t(GST_BUFFER_DTS(buffer));
  } else if (GST_BUFFER_PTS_IS_VALID(buffer)) {
    arrival = std::int64_t(GST_BUFFER_PTS(buffer));
  } else {
    GstRef<GstClock> clock(gst_element_get_clock(follower.jitterbuffer));
    if (!clock) return;
    arrival = std::int64_t(gst_clock_get_time(clock.get()) - gst_element_get_base_time(follower.jitterbuffer));
  }
  if (auto changed = follower.delay.on_packet(arrival, rtp, clock_rate_of(pad))) {
    log::logger(log::room_target)->debug("jitter buffer delay now {} ms", changed->count());
    // Posts a new latency, which the pipeline then applies.
    g_object_set(follower.jitterbuffer, "latency", guint(changed->count()), nullptr);
  }
}

}  // namespace

void follow_jitter(GstElement* jitterbuffer, JitterDelay::Settings settings) {
  g_object_set(jitterbuffer, "latency", guint(settings.least.count()), nullptr);
  GstRef<GstPad> sink(gst_element_get_static_pad(jitterbuffer, "sink"));
  if (!sink) return;
  tap_packets(sink.get(), [follower = Follower{JitterDelay(settings), jitterbuffer}](
                              GstPad* pad, GstBuffer* buffer) mutable { on_packet(follower, pad, buffer); });
}

}  // namespace talvenne::room
