#include "decoded_ear.h"

#include <gst/gst.h>

#include <atomic>
#include <cstdlib>

namespace talvenne::test {

namespace {

// A tracer only to hang the hook on; GstTracer itself is abstract.
struct EarTracer {
  GstTracer parent;
};
struct EarTracerClass {
  GstTracerClass parent_class;
};

GType ear_tracer_type() {
  static const GType type =
      g_type_register_static_simple(GST_TYPE_TRACER, "TalvenneBenchEarTracer", sizeof(EarTracerClass), nullptr,
                                    sizeof(EarTracer), nullptr, GTypeFlags(0));
  return type;
}

std::atomic<DecodedEar*> listening{nullptr};

bool from_opus_decoder(GstPad* pad) {
  if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return false;
  GstObject* parent = GST_OBJECT_PARENT(pad);
  if (!parent || !GST_IS_ELEMENT(parent)) return false;
  GstElementFactory* factory = gst_element_get_factory(GST_ELEMENT(parent));
  return factory && g_str_equal(GST_OBJECT_NAME(factory), "opusdec");
}

void on_push(GObject*, GstClockTime, GstPad* pad, GstBuffer* buffer) {
  DecodedEar* ear = listening.load();
  if (!ear || !from_opus_decoder(pad)) return;
  int channels = 1, rate = 48000;
  if (GstCaps* caps = gst_pad_get_current_caps(pad)) {
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    gst_structure_get_int(s, "channels", &channels);
    gst_structure_get_int(s, "rate", &rate);
    gst_caps_unref(caps);
  }
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return;
  ear->on_decoded(reinterpret_cast<const short*>(map.data), map.size / sizeof(short), channels, rate);
  gst_buffer_unmap(buffer, &map);
}

}  // namespace

DecodedEar::DecodedEar(Now now) : now_(now) {
  static GstTracer* const tracer = [] {
    auto* made = GST_TRACER(g_object_new(ear_tracer_type(), nullptr));
    gst_tracing_register_hook(made, "pad-push-pre", G_CALLBACK(on_push));
    return made;
  }();
  (void)tracer;
  listening = this;
}

DecodedEar::~DecodedEar() { listening = nullptr; }

std::vector<double> DecodedEar::heard() {
  std::lock_guard lock(mutex_);
  return heard_;
}

void DecodedEar::on_decoded(const short* samples, std::size_t count, int channels, int rate) {
  const double now = now_();
  const std::size_t frames = count / std::size_t(std::max(channels, 1));
  for (std::size_t i = 0; i < count; ++i) {
    if (std::abs(samples[i]) <= 12000) continue;
    // Stamped as the reference peer does: the buffer's arrival less what follows the loud sample.
    const double at = now - double(frames - i / std::size_t(std::max(channels, 1))) * 1000.0 / rate;
    std::lock_guard lock(mutex_);
    if (heard_.empty() || at - last_loud_ > 300) heard_.push_back(at);
    last_loud_ = at;
    return;
  }
}

}  // namespace talvenne::test
