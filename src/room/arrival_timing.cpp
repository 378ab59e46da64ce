/*
 * Shifts the timestamps of raw audio buffers on a pad so that a stream plays close to when it
 * arrives. A pad probe learns the format from caps events, turns each buffer's stamp into running
 * time and asks ArrivalTiming::place where it goes. It then writes the answer back as a new stamp,
 * a shorter length or a fade. The timing state carries over from buffer to buffer, so buffers must
 * go through in stream order.
 */
#include "room/arrival_timing.h"

#include <gst/audio/audio.h>

#include <algorithm>

#include "room/gst_ref.h"
#include "room/packet_tap.h"

namespace talvenne::room {

ArrivalTiming::Step ArrivalTiming::place(std::int64_t stamped, std::int64_t duration, std::int64_t now) {
  // Where the audio belongs: its stamp, unless that lies ahead of its arrival.
  const std::int64_t target = std::min(stamped, now);
  Step step;
  // Only a gap beyond late_restart moves the stream forward; smaller lateness is ignored and the
  // audio follows on end to end. With next_ at 1000 ms and a late_restart of 60 ms, a target of
  // 1060 still plays at 1000, while 1061 restarts there.
  if (!started_ || next_ < target - settings_.late_restart.count()) {
    step.restart = true;
    // A stream that comes back after a pause rises from the silence the mixer filled it with.
    step.fade_in = started_;
    if (!started_) first_ = target;
    started_ = true;
    cut_last_ = false;
    next_ = target;
  } else {
    step.fade_in = fade_next_;
  }
  fade_next_ = false;
  step.pts = next_;
  step.keep = duration;
  const std::int64_t fade = settings_.fade.count();
  const bool first_words = next_ - first_ < settings_.first_words.count();
  // Too far behind its target, the stream catches up by cutting a buffer to one fade length. No
  // two buffers in a row are cut, so the one after can fade back in, and the opening first_words
  // stretch is left whole.
  if (!step.restart && !cut_last_ && !first_words && next_ - target > settings_.drain_above.count() &&
      duration > 2 * fade) {
    step.keep = fade;
    step.fade_out = true;
    fade_next_ = true;
  }
  cut_last_ = step.fade_out;
  // Advancing by what was kept is what shrinks the lag: a 20 ms buffer cut to a 5 ms fade brings
  // next_ 15 ms nearer to the target.
  next_ += step.keep;
  return step;
}

namespace {

struct Retimer {
  ArrivalTiming timing;
  GstAudioInfo info;
  bool have_info = false;
};

// Linear ramps over the first or last `frames` frames of interleaved float audio.
void ramp(float* data, int channels, std::int64_t frames, bool rising) {
  for (std::int64_t i = 0; i < frames; ++i) {
    // Over 4 frames the gain rises 0, 0.25, 0.5, 0.75 and falls 0.75, 0.5, 0.25, 0, so silence
    // sits at the outer end.
    const float gain = rising ? float(i) / float(frames) : float(frames - 1 - i) / float(frames);
    for (int c = 0; c < channels; ++c) data[i * channels + c] *= gain;
  }
}

GstPadProbeReturn retime_buffer(GstPad* pad, GstPadProbeInfo* info, Retimer& retimer) {
  if (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS) {
      GstCaps* caps = nullptr;
      gst_event_parse_caps(event, &caps);
      // Any other format clears have_info, and buffers then pass unchanged, since ramp works on
      // interleaved floats.
      retimer.have_info = caps && gst_audio_info_from_caps(&retimer.info, caps) &&
                          GST_AUDIO_INFO_FORMAT(&retimer.info) == GST_AUDIO_FORMAT_F32 &&
                          GST_AUDIO_INFO_LAYOUT(&retimer.info) == GST_AUDIO_LAYOUT_INTERLEAVED;
    }
    return GST_PAD_PROBE_OK;
  }
  GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
  if (!buffer || !GST_BUFFER_PTS_IS_VALID(buffer) || !retimer.have_info) return GST_PAD_PROBE_OK;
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
  // The times are unsigned, so a clock before the base time would wrap in the subtraction below.
  // Rate 1.0 is what lets a shift in running time be applied directly to the stamp.
  if (!segment || segment->format != GST_FORMAT_TIME || segment->rate != 1.0 || clock_now < base)
    return GST_PAD_PROBE_OK;
  const GstClockTime running = gst_segment_to_running_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
  if (!GST_CLOCK_TIME_IS_VALID(running)) return GST_PAD_PROBE_OK;

  const int rate = GST_AUDIO_INFO_RATE(&retimer.info);
  const int channels = GST_AUDIO_INFO_CHANNELS(&retimer.info);
  const gsize frame_bytes = gsize(GST_AUDIO_INFO_BPF(&retimer.info));
  const std::int64_t frames = std::int64_t(gst_buffer_get_size(buffer) / frame_bytes);
  if (rate <= 0 || frames == 0) return GST_PAD_PROBE_OK;
  const auto to_ns = [rate](std::int64_t n) { return std::int64_t(gst_util_uint64_scale_int(n, GST_SECOND, rate)); };
  // Rounded because to_ns truncates: one frame at 48 kHz becomes 20833 ns, which truncating again
  // would turn into 0 frames.
  const auto to_frames = [rate](std::int64_t ns) {
    return std::int64_t(gst_util_uint64_scale_int_round(guint64(ns), rate, GST_SECOND));
  };

  const auto step = retimer.timing.place(std::int64_t(running), to_ns(frames), std::int64_t(clock_now - base));
  // Back from running time to the segment's stamps; the stamps move with running time 1:1.
  const std::int64_t pts = std::int64_t(GST_BUFFER_PTS(buffer)) + step.pts - std::int64_t(running);
  if (pts < 0) return GST_PAD_PROBE_OK;
  // This may hand back a copy and give up the old reference, so the probe info must get the new
  // pointer before returning.
  buffer = gst_buffer_make_writable(buffer);
  const std::int64_t kept = std::clamp<std::int64_t>(to_frames(step.keep), 1, frames);
  if (kept < frames) gst_buffer_resize(buffer, 0, gssize(kept * std::int64_t(frame_bytes)));
  GST_BUFFER_PTS(buffer) = GstClockTime(pts);
  GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
  GST_BUFFER_DURATION(buffer) = GstClockTime(to_ns(kept));
  GST_BUFFER_OFFSET(buffer) = GST_BUFFER_OFFSET_NONE;
  GST_BUFFER_OFFSET_END(buffer) = GST_BUFFER_OFFSET_NONE;
  // The mixer places a stream end to end unless told it starts afresh.
  if (step.restart) GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
  if (step.fade_in || step.fade_out) {
    GstMapInfo map;
    if (gst_buffer_map(buffer, &map, GST_MAP_READWRITE)) {
      auto* data = reinterpret_cast<float*>(map.data);
      // A cut buffer is one fade long, so its ramp covers all of it. place never asks for both
      // fades at once.
      const std::int64_t fade = std::min(kept, to_frames(retimer.timing.settings().fade.count()));
      if (step.fade_in) ramp(data, channels, fade, true);
      if (step.fade_out) ramp(data + (kept - fade) * channels, channels, fade, false);
      gst_buffer_unmap(buffer, &map);
    }
  }
  GST_PAD_PROBE_INFO_DATA(info) = buffer;
  return GST_PAD_PROBE_OK;
}

}  // namespace

void keep_to_arrival(GstPad* pad, ArrivalTiming::Settings settings) {
  add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
            [retimer = Retimer{ArrivalTiming(settings), {}, false}](GstPad* pad, GstPadProbeInfo* info) mutable {
              return retime_buffer(pad, info, retimer);
            });
}

}  // namespace talvenne::room
