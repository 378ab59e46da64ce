#include "room/playout.h"

#include <gst/audio/audio.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/log.h"
#include "room/arrival_timing.h"
#include "room/packet_tap.h"

namespace talvenne::room {

namespace {

auto media_log() { return log::logger(log::room_target); }

using QuietRun = std::shared_ptr<std::atomic<int>>;

// Quiet for at least this many mixer buffers in a row (5 ms each): a correction then falls
// wholly in the quiet, not on the end of a word still in the device.
constexpr int quiet_buffers = 3;

struct SinkSlaving {
  SpeakerSlaving slaving;
  QuietRun quiet;
};

void follow_device_clock(GstAudioBaseSink*, GstClockTime external, GstClockTime internal,
                         GstClockTimeDiff* requested_skew, GstAudioBaseSinkDiscontReason, gpointer data) {
  auto* state = static_cast<SinkSlaving*>(data);
  if (!requested_skew || !GST_CLOCK_TIME_IS_VALID(external) || !GST_CLOCK_TIME_IS_VALID(internal)) {
    state->slaving.restart();
    return;
  }
  *requested_skew =
      state->slaving.on_measure(GST_CLOCK_DIFF(external, internal), state->quiet->load() >= quiet_buffers);
}

void free_sink_slaving(gpointer data) { delete static_cast<SinkSlaving*>(data); }

// An audio sink's own buffer adds to the delay: its default is 200 ms. 30 ms in 10 ms periods
// leaves the writer about 10 ms after each request for more, as 40 ms did, which rides out a busy
// machine's scheduling; 20 ms in 5 ms periods leaves about 5 and underruns.
// The sink's processing deadline (20 ms by default) goes too: audio late by the jitter buffer is
// as late as the mixer waits for, and the device buffer is counted whole in the delay though a
// write need only come before the device's last period, so a write a little late still plays.
void short_device_buffer(GstElement* element, const QuietRun& quiet) {
  GObjectClass* type = G_OBJECT_GET_CLASS(element);
  if (g_object_class_find_property(type, "processing-deadline"))
    g_object_set(element, "processing-deadline", guint64(0), nullptr);
  // The mixer's output runs on without gaps, so the sink meets a jump only when the jitter
  // buffer's delay changes: it is applied at once (a gap or a skip of that much, once), where by
  // default the sink would write on as before, running dry or ahead by it for a second.
  if (g_object_class_find_property(type, "alignment-threshold") && g_object_class_find_property(type, "discont-wait"))
    g_object_set(element, "alignment-threshold", guint64(5 * GST_MSECOND), "discont-wait", guint64(0), nullptr);
  // The device starts playing after the sink has tied its clock to the pipeline's, by a different
  // amount each call, and its clock drifts: put right as SpeakerSlaving has it, in the quiet.
  if (GST_IS_AUDIO_BASE_SINK(element)) {
    g_object_set(element, "slave-method", GST_AUDIO_BASE_SINK_SLAVE_CUSTOM, nullptr);
    gst_audio_base_sink_set_custom_slaving_callback(GST_AUDIO_BASE_SINK(element), follow_device_clock,
                                                    new SinkSlaving{SpeakerSlaving(), quiet}, free_sink_slaving);
  }
  if (!g_object_class_find_property(type, "buffer-time") || !g_object_class_find_property(type, "latency-time")) return;
  g_object_set(element, "buffer-time", gint64(30000), "latency-time", gint64(10000), nullptr);
}

void on_deep_element_added(GstBin*, GstBin*, GstElement* element, gpointer data) {
  short_device_buffer(element, *static_cast<QuietRun*>(data));
}

void free_quiet_run(gpointer data, GClosure*) { delete static_cast<QuietRun*>(data); }

void short_device_buffer_of(const GValue* item, gpointer data) {
  short_device_buffer(GST_ELEMENT(g_value_get_object(item)), *static_cast<QuietRun*>(data));
}

// The device element inside the speakers' bin, also one that an auto sink makes only when it starts.
void short_device_buffers(GstElement* sink, const QuietRun& quiet) {
  if (!GST_IS_BIN(sink)) return short_device_buffer(sink, quiet);
  g_signal_connect_data(sink, "deep-element-added", G_CALLBACK(on_deep_element_added), new QuietRun(quiet),
                        free_quiet_run, GConnectFlags(0));
  GstIterator* it = gst_bin_iterate_recurse(GST_BIN(sink));
  QuietRun held = quiet;
  gst_iterator_foreach(it, short_device_buffer_of, &held);
  gst_iterator_free(it);
}

// A remote stream that ended: its decoder branch and its mixer input go, off the streaming thread.
struct EndedBranch {
  GstRef<GstElement> pipeline;
  GstRef<GstElement> bin;
  GstRef<GstElement> mixer;
  GstRef<GstPad> mixer_pad;
};

void release_branch(GstElement*, gpointer data) {
  auto* ended = static_cast<EndedBranch*>(data);
  GstElement* pipeline = ended->pipeline.get();
  // The pipeline may be changing state meanwhile (a call that ends as this stream does). Holding
  // its state lock, the removal comes wholly before or wholly after that change: a mixer input
  // released while the mixer stops, or a branch the pipeline brings back up after it went to NULL
  // (its queue's thread then running on in freed memory), cannot happen. Locked, the branch is left
  // out of any change that comes after.
  GST_STATE_LOCK(pipeline);
  gst_element_set_locked_state(ended->bin.get(), TRUE);
  gst_element_release_request_pad(ended->mixer.get(), ended->mixer_pad.get());
  gst_element_set_state(ended->bin.get(), GST_STATE_NULL);
  gst_bin_remove(GST_BIN(pipeline), ended->bin.get());
  GST_STATE_UNLOCK(pipeline);
}

void free_ended_branch(gpointer data) { delete static_cast<EndedBranch*>(data); }

// One stream's end must not reach the mixer: it would end the mix for every later stream.
GstPadProbeReturn drop_end_of_stream(GstPad* pad, GstPadProbeInfo* info, gpointer) {
  if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) != GST_EVENT_EOS) return GST_PAD_PROBE_OK;
  GstRef<GstPad> mixer_pad(gst_pad_get_peer(pad));
  GstRef<GstElement> bin(gst_pad_get_parent_element(pad));
  GstRef<GstElement> mixer(mixer_pad ? gst_pad_get_parent_element(mixer_pad.get()) : nullptr);
  GstRef<GstElement> pipeline(bin ? GST_ELEMENT(gst_object_get_parent(GST_OBJECT(bin.get()))) : nullptr);
  if (mixer_pad && bin && mixer && pipeline) {
    GstElement* runs_on = mixer.get();
    auto* ended = new EndedBranch{std::move(pipeline), std::move(bin), std::move(mixer), std::move(mixer_pad)};
    gst_element_call_async(runs_on, release_branch, ended, free_ended_branch);
  }
  return GST_PAD_PROBE_DROP;
}

// The mix of nothing but silence is marked a gap, which an audio sink does not write: the device
// then plays nothing, its clock stands still, and the first real audio, the caller's first
// words, meets a sink that finds its clock far behind and corrects it in many small skips. The
// mixer fills a gap with silence, so unmarked it is written as such and the device runs from
// the start. Here too the mix is judged quiet or not, for the sink's corrections.
struct MixWatch {
  QuietRun quiet;
  GstAudioInfo info;
  bool have_info = false;
};

// Below about -50 dBFS.
bool is_quiet(GstBuffer* buffer, const GstAudioInfo& info) {
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return false;
  bool quiet = true;
  if (GST_AUDIO_INFO_FORMAT(&info) == GST_AUDIO_FORMAT_F32) {
    const auto* samples = reinterpret_cast<const float*>(map.data);
    for (gsize i = 0; i < map.size / sizeof(float) && quiet; ++i) quiet = std::abs(samples[i]) < 0.003f;
  } else if (GST_AUDIO_INFO_FORMAT(&info) == GST_AUDIO_FORMAT_S16) {
    const auto* samples = reinterpret_cast<const gint16*>(map.data);
    for (gsize i = 0; i < map.size / sizeof(gint16) && quiet; ++i) quiet = std::abs(int(samples[i])) < 100;
  } else {
    quiet = false;
  }
  gst_buffer_unmap(buffer, &map);
  return quiet;
}

GstPadProbeReturn watch_mix(GstPadProbeInfo* info, MixWatch& watch) {
  if (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS) {
      GstCaps* caps = nullptr;
      gst_event_parse_caps(event, &caps);
      watch.have_info = caps && gst_audio_info_from_caps(&watch.info, caps);
    }
    return GST_PAD_PROBE_OK;
  }
  GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
  if (!buffer) return GST_PAD_PROBE_OK;
  bool quiet = false;
  if (GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_GAP)) {
    buffer = gst_buffer_make_writable(buffer);
    GST_BUFFER_FLAG_UNSET(buffer, GST_BUFFER_FLAG_GAP);
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    quiet = true;
  } else {
    quiet = watch.have_info && is_quiet(buffer, watch.info);
  }
  if (!quiet) {
    watch.quiet->store(0);
  } else if (watch.quiet->load() < quiet_buffers) {
    watch.quiet->fetch_add(1);
  }
  return GST_PAD_PROBE_OK;
}

bool is_opus(GstPad* pad) {
  CapsRef caps(gst_pad_get_current_caps(pad));
  if (!caps) caps.reset(gst_pad_query_caps(pad, nullptr));
  if (!caps || gst_caps_get_size(caps.get()) == 0) return false;
  const GstStructure* s = gst_caps_get_structure(caps.get(), 0);
  const char* media = gst_structure_get_string(s, "media");
  const char* encoding = gst_structure_get_string(s, "encoding-name");
  return media && encoding && g_str_equal(media, "audio") && g_ascii_strcasecmp(encoding, "OPUS") == 0;
}

}  // namespace

std::int64_t SpeakerSlaving::on_measure(std::int64_t skew, bool quiet) {
  // Smoothed over some 40 ms of measures: the device's clock is read in steps.
  average_ = measured_ ? average_ + (skew - average_) / 8 : skew;
  measured_ = true;
  const std::int64_t tolerance = (quiet ? settings_.quiet_tolerance : settings_.loud_tolerance).count();
  if (std::abs(average_) <= tolerance) return 0;
  const std::int64_t step = settings_.step.count();
  const std::int64_t correction = std::clamp(average_, -step, step);
  // The measures after it are taken against the corrected clock.
  average_ -= correction;
  return correction;
}

Playout::Playout(GstElement* pipeline, std::optional<std::string> device_sink, std::chrono::milliseconds jitter_buffer)
    : pipeline_(add_ref(pipeline)), device_sink_(std::move(device_sink)), jitter_buffer_(jitter_buffer) {
  if (!device_sink_) return;
  // The speakers start with the room, playing silence, rather than with the caller's first
  // words: a device takes about half a second to settle (the sink corrects its clock against the
  // pipeline's step by step and runs dry at first), and that half-second was the caller's.
  // Made before the pipeline plays, the sink would become its clock; it stays the system's.
  if (GST_IS_PIPELINE(pipeline)) {
    GstClock* system = gst_system_clock_obtain();
    gst_pipeline_use_clock(GST_PIPELINE(pipeline), system);
    gst_object_unref(system);
  }
  ensure_mixer();
}

GstElement* Playout::ensure_mixer() {
  if (mixer_ || !device_sink_) return mixer_;
  ErrorRef error;
  GstElement* sink = gst_parse_bin_from_description(device_sink_->c_str(), TRUE, error.out());
  if (!sink) {
    media_log()->warn("speakers: {}", error_text(error, "cannot be made"));
    device_sink_.reset();
    return nullptr;
  }
  short_device_buffers(sink, quiet_run_);
  GstElement* mixer = gst_element_factory_make("audiomixer", nullptr);
  GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
  GstElement* resample = gst_element_factory_make("audioresample", nullptr);
  // Output starts with the first stream rather than at running time 0, long past. The mixer
  // adds one output buffer to the delay: 5 ms rather than its default 10.
  g_object_set(mixer, "start-time-selection", 1, "output-buffer-duration", guint64(5 * GST_MSECOND), nullptr);
  // The speakers play before the first caller's stream comes, whose jitter buffer adds its delay
  // to the pipeline's: counted from the start, so that the caller's arrival changes nothing
  // (the delay growing under a playing sink is a gap the sink then corrects for a while).
  g_object_set(mixer, "min-upstream-latency", guint64(std::chrono::nanoseconds(jitter_buffer_).count()), nullptr);
  // A silent live input keeps the mixer (and the speakers) going between callers: without it
  // the last stream's end would end the mixer, and a later stream would join a finished one.
  GstElement* silence = gst_parse_bin_from_description(
      "audiotestsrc wave=silence is-live=true samplesperbuffer=480 ! capsfilter caps=audio/x-raw,rate=48000,channels=1",
      TRUE, error.out());
  GstBin* pipeline = GST_BIN(pipeline_.get());
  gst_bin_add_many(pipeline, mixer, convert, resample, sink, nullptr);
  gst_element_link_many(mixer, convert, resample, sink, nullptr);
  GstRef<GstPad> mixed(gst_element_get_static_pad(mixer, "src"));
  add_probe(mixed.get(), GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
            [watch = MixWatch{quiet_run_, {}, false}](GstPad*, GstPadProbeInfo* info) mutable {
              return watch_mix(info, watch);
            });
  if (silence) {
    gst_bin_add(pipeline, silence);
    gst_element_link(silence, mixer);
  } else {
    media_log()->warn("speakers: no silent input ({})", error_text(error, "?"));
  }
  for (GstElement* e : {sink, resample, convert, mixer}) gst_element_sync_state_with_parent(e);
  if (silence) gst_element_sync_state_with_parent(silence);
  mixer_ = mixer;
  return mixer_;
}

bool Playout::link(GstPad* pad) {
  const bool opus = is_opus(pad);
  std::lock_guard lock(mutex_);
  GstElement* mixer = opus ? ensure_mixer() : nullptr;
  // In floats, which the timeline's fades work on (the mixer converts them as it needs).
  const char* chain = opus ? "queue ! rtpopusdepay ! opusdec plc=true ! audioconvert ! audioresample ! "
                             "capsfilter caps=audio/x-raw,format=F32LE,layout=interleaved"
                           : "fakesink sync=false async=false";
  if (opus && !mixer) chain = "queue ! rtpopusdepay ! opusdec ! fakesink sync=false async=false";
  ErrorRef error;
  GstElement* bin = gst_parse_bin_from_description(chain, TRUE, error.out());
  if (!bin) {
    media_log()->warn("remote audio: {}", error_text(error, "cannot be decoded"));
    return false;
  }
  gst_bin_add(GST_BIN(pipeline_.get()), bin);
  if (mixer) {
    GstRef<GstPad> mixer_pad(gst_element_request_pad_simple(mixer, "sink_%u"));
    GstRef<GstPad> out(gst_element_get_static_pad(bin, "src"));
    gst_pad_link(out.get(), mixer_pad.get());
    gst_pad_add_probe(out.get(), GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, drop_end_of_stream, nullptr, nullptr);
    keep_to_arrival(out.get());
  }
  gst_element_sync_state_with_parent(bin);
  GstRef<GstPad> in(gst_element_get_static_pad(bin, "sink"));
  const bool linked = gst_pad_link(pad, in.get()) == GST_PAD_LINK_OK;
  return linked && opus;
}

}  // namespace talvenne::room
