#include "room/arrival_timing.h"

#include <algorithm>

#include "room/gst_ref.h"
#include "room/packet_tap.h"

namespace talvenne::room {

std::int64_t ArrivalTiming::retime(std::int64_t stamped, std::int64_t now) {
  const std::int64_t out = stamped - shift_;
  if (out > now + slack_) {
    shift_ = stamped - now;
  } else if (shift_ > 0 && out < now - slack_) {
    // The lead is gone (or smaller): back towards the jitter buffer's own stamps, never
    // later than the audio arrived.
    shift_ = std::max<std::int64_t>(0, stamped - now);
  }
  return stamped - shift_;
}

namespace {

GstPadProbeReturn retime_buffer(GstPad* pad, GstPadProbeInfo* info, ArrivalTiming& timing) {
  GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
  if (!buffer || !GST_BUFFER_PTS_IS_VALID(buffer)) return GST_PAD_PROBE_OK;
  GstClockTime base = 0;
  GstRef<GstClock> clock;
  if (GstRef<GstElement> parent{gst_pad_get_parent_element(pad)}) {
    clock.reset(gst_element_get_clock(parent.get()));
    base = gst_element_get_base_time(parent.get());
  }
  if (!clock) return GST_PAD_PROBE_OK;
  const GstClockTime clock_now = gst_clock_get_time(clock.get());
  EventRef segment_event(gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0));
  if (!segment_event) return GST_PAD_PROBE_OK;
  const GstSegment* segment = nullptr;
  gst_event_parse_segment(segment_event.get(), &segment);
  const GstClockTime running = segment && segment->format == GST_FORMAT_TIME
                                   ? gst_segment_to_running_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer))
                                   : GST_CLOCK_TIME_NONE;
  if (!GST_CLOCK_TIME_IS_VALID(running) || clock_now < base) return GST_PAD_PROBE_OK;

  const std::int64_t moved =
      timing.retime(std::int64_t(running), std::int64_t(clock_now - base)) - std::int64_t(running);
  if (moved == 0) return GST_PAD_PROBE_OK;
  // Running time and stamps move together at the normal rate this audio plays at.
  const std::int64_t pts = std::int64_t(GST_BUFFER_PTS(buffer)) + moved;
  if (pts < 0) return GST_PAD_PROBE_OK;
  buffer = gst_buffer_make_writable(buffer);
  GST_BUFFER_PTS(buffer) = GstClockTime(pts);
  GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
  GST_PAD_PROBE_INFO_DATA(info) = buffer;
  return GST_PAD_PROBE_OK;
}

}  // namespace

void keep_to_arrival(GstPad* pad, std::chrono::nanoseconds slack) {
  add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER,
            [timing = ArrivalTiming(slack)](GstPad* pad, GstPadProbeInfo* info) mutable {
              return retime_buffer(pad, info, timing);
            });
}

}  // namespace talvenne::room
