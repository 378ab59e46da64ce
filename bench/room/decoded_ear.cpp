/*
 * Turns loud samples passing through GStreamer pads into a list of click moments. Two tracer hooks
 * see the process's pad pushes and chains. One picks out the output of the Opus decoder, the other
 * the input of the mixer, where the moment is moved on to when the audio is due. Both reach the
 * current ear through one atomic pointer and hand it their stamps, which it groups into clicks
 * under its mutex, since the hooks run on streaming threads while the results are read elsewhere.
 */
#include "decoded_ear.h"

#include <gst/gst.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace talvenne::test {

namespace {

// A tracer only to hang the hooks on; GstTracer itself is abstract.
struct EarTracer {
  GstTracer parent;
};
struct EarTracerClass {
  GstTracerClass parent_class;
};

GType ear_tracer_type() {
  // Held in a function static because GLib refuses to register the same type name twice.
  static const GType type =
      g_type_register_static_simple(GST_TYPE_TRACER, "TalvenneBenchEarTracer", sizeof(EarTracerClass), nullptr,
                                    sizeof(EarTracer), nullptr, GTypeFlags(0));
  return type;
}

// The hooks are never removed, so null here is what silences them between ears; the ear
// constructed last is the one that hears.
std::atomic<DecodedEar*> listening{nullptr};

bool of_factory(GstPad* pad, GstPadDirection direction, const char* name) {
  if (GST_PAD_DIRECTION(pad) != direction) return false;
  GstObject* parent = GST_OBJECT_PARENT(pad);
  // A pad can have no parent, or another pad as its parent (inside a ghost pad), and neither has a
  // factory to ask.
  if (!parent || !GST_IS_ELEMENT(parent)) return false;
  GstElementFactory* factory = gst_element_get_factory(GST_ELEMENT(parent));
  return factory && g_str_equal(GST_OBJECT_NAME(factory), name);
}

// The first loud sample of a buffer of 16-bit or float audio: its index in frames, and the
// buffer's frames and rate.
struct Loud {
  std::size_t index, frames;
  int rate;
};
std::optional<Loud> first_loud(GstPad* pad, GstBuffer* buffer) {
  // These values stand when the pad has no caps yet: mono 16-bit at 48000.
  int channels = 1, rate = 48000;
  bool floats = false;
  if (GstCaps* caps = gst_pad_get_current_caps(pad)) {
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    gst_structure_get_int(s, "channels", &channels);
    gst_structure_get_int(s, "rate", &rate);
    // The string belongs to the caps, so it is compared before they are released.
    const char* format = gst_structure_get_string(s, "format");
    floats = format && g_str_equal(format, "F32LE");
    const bool known = format && (floats || g_str_equal(format, "S16LE"));
    gst_caps_unref(caps);
    if (!known) return std::nullopt;
  }
  channels = std::max(channels, 1);
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return std::nullopt;
  const std::size_t width = floats ? sizeof(float) : sizeof(short);
  const std::size_t count = map.size / width;
  std::optional<Loud> out;
  for (std::size_t i = 0; i < count && !out; ++i) {
    // Floats are scaled to the 16-bit range so that one threshold, about 0.37 of full scale,
    // serves both formats.
    const double level = floats ? std::abs(reinterpret_cast<const float*>(map.data)[i]) * 32768.0
                                : std::abs(reinterpret_cast<const short*>(map.data)[i]);
    // Samples are interleaved: in stereo, sample 961 lies in frame 480.
    if (level > 12000) out = Loud{i / std::size_t(channels), count / std::size_t(channels), rate};
  }
  gst_buffer_unmap(buffer, &map);
  return out;
}

void on_push(GObject*, GstClockTime, GstPad* pad, GstBuffer* buffer) {
  DecodedEar* ear = listening.load();
  if (!ear || !of_factory(pad, GST_PAD_SRC, "opusdec")) return;
  // Read before the scan, so the scan's own time stays out of the stamp. With 960 frames at 48000
  // and the loud one at 240, the stamp is 15 ms before this.
  const double now = ear->now()();
  // Stamped as the reference peer does: the buffer's arrival less what follows the loud sample.
  if (auto loud = first_loud(pad, buffer))
    ear->on_decoded(now - double(loud->frames - loud->index) * 1000.0 / loud->rate);
}

// The largest delay of the pipeline's jitter buffers (ms): on one path they keep about the same.
double jitter_hold_ms(GstElement* element) {
  // Climbs to the outermost parent holding one reference at a time: each parent comes with its
  // own, and the child's is then dropped.
  GstObject* top = GST_OBJECT(gst_object_ref(element));
  while (GstObject* up = gst_object_get_parent(top)) {
    gst_object_unref(top);
    top = up;
  }
  guint most = 0;
  if (GST_IS_BIN(top)) {
    GstIterator* it = gst_bin_iterate_all_by_element_factory_name(GST_BIN(top), "rtpjitterbuffer");
    gst_iterator_foreach(
        it,
        [](const GValue* item, gpointer data) {
          guint latency = 0;
          g_object_get(g_value_get_object(item), "latency", &latency, nullptr);
          *static_cast<guint*>(data) = std::max(*static_cast<guint*>(data), latency);
        },
        &most);
    gst_iterator_free(it);
  }
  gst_object_unref(top);
  return most;
}

void on_chain(GObject*, GstClockTime, GstPad* pad, GstBuffer* buffer) {
  DecodedEar* ear = listening.load();
  if (!ear || !of_factory(pad, GST_PAD_SINK, "audiomixer") || !GST_BUFFER_PTS_IS_VALID(buffer)) return;
  auto loud = first_loud(pad, buffer);
  if (!loud) return;
  const double now = ear->now()();
  GstElement* mixer = GST_ELEMENT(GST_OBJECT_PARENT(pad));
  // Event and clock each come with a reference, or null, hence the two releases at the end.
  GstEvent* segment_event = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0);
  GstClock* clock = gst_element_get_clock(mixer);
  if (segment_event && clock) {
    const GstSegment* segment = nullptr;
    gst_event_parse_segment(segment_event, &segment);
    const GstClockTime running = gst_segment_to_running_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
    if (GST_CLOCK_TIME_IS_VALID(running)) {
      const double hold = jitter_hold_ms(mixer);
      const double clock_now_ms = double(gst_clock_get_time(clock) - gst_element_get_base_time(mixer)) / 1e6;
      // With a running time of 2000 ms, loud frame 480 at 48000 and a hold of 100 ms, it is due at
      // 2110; if the pipeline clock reads 2050, the stamp is 60 ms from now.
      const double due_ms = double(running) / 1e6 + double(loud->index) * 1000.0 / loud->rate + hold;
      // Let out when it is due, or as it comes if it comes later than that.
      ear->on_released(now + std::max(0.0, due_ms - clock_now_ms), hold);
    }
  }
  if (clock) gst_object_unref(clock);
  if (segment_event) gst_event_unref(segment_event);
}

}  // namespace

DecodedEar::DecodedEar(Now now) : now_(now) {
  static GstTracer* const tracer = [] {
    auto* made = GST_TRACER(g_object_new(ear_tracer_type(), nullptr));
    gst_tracing_register_hook(made, "pad-push-pre", G_CALLBACK(on_push));
    gst_tracing_register_hook(made, "pad-chain-pre", G_CALLBACK(on_chain));
    return made;
  }();
  (void)tracer;
  // Set last, once the mutex and lists exist, as a hook may use the ear at once.
  listening = this;
}

DecodedEar::~DecodedEar() { listening = nullptr; }

std::vector<double> DecodedEar::decoded() {
  std::lock_guard lock(mutex_);
  return decoded_.at;
}

std::vector<double> DecodedEar::released() {
  std::lock_guard lock(mutex_);
  return released_.at;
}

double DecodedEar::hold_ms() {
  std::lock_guard lock(mutex_);
  return hold_ms_;
}

void DecodedEar::Clicks::add(double moment) {
  // The gap is measured from the last loud buffer, not from the click's start: loud at 1000, 1020
  // and 1310 is one click at 1000, and 1650 starts another.
  if (at.empty() || moment - last_loud > 300) at.push_back(moment);
  last_loud = moment;
}

void DecodedEar::on_decoded(double at) {
  std::lock_guard lock(mutex_);
  decoded_.add(at);
}

void DecodedEar::on_released(double at, double hold_ms) {
  std::lock_guard lock(mutex_);
  released_.add(at);
  hold_ms_ = hold_ms;
}

}  // namespace talvenne::test
