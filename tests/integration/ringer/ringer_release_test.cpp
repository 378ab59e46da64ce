// Ring after ring, the ringer leaves nothing behind: no descriptor (a pipeline's bus holds two), no
// GStreamer pipeline or element. Run with GStreamer's leaks tracer (GST_TRACERS=leaks), which lists
// the objects alive.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "audio_capture.h"
#include "ringer/ring_loop.h"
#include "tone_ear.h"

namespace {

using namespace talvenne::ringer;
using talvenne::test::capture_rate;
using talvenne::test::find_bursts;
using talvenne::test::ToneEar;

std::size_t open_descriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

struct Alive {
  std::size_t descriptors;
  int pipelines, elements;
  bool operator==(const Alive&) const = default;
};

GstTracer* leaks_tracer() {
  GList* tracers = gst_tracing_get_active_tracers();
  GstTracer* found = nullptr;
  for (GList* t = tracers; t; t = t->next)
    if (!found && g_str_equal(G_OBJECT_TYPE_NAME(t->data), "GstLeaksTracer"))
      found = GST_TRACER(gst_object_ref(t->data));
  g_list_free_full(tracers, gst_object_unref);
  return found;
}

Alive alive() {
  Alive counted{open_descriptors(), 0, 0};
  static GstTracer* tracer = leaks_tracer();
  if (!tracer) return counted;
  GstStructure* info = nullptr;
  g_signal_emit_by_name(tracer, "get-live-objects", &info);
  if (!info) return counted;
  const GValue* list = gst_structure_get_value(info, "live-objects-list");
  for (guint i = 0; list && i < gst_value_list_get_size(list); ++i) {
    const GstStructure* entry = gst_value_get_structure(gst_value_list_get_value(list, i));
    const GValue* object = gst_structure_get_value(entry, "object");
    if (!object || !G_VALUE_HOLDS_OBJECT(object)) continue;
    auto* o = static_cast<GObject*>(g_value_get_object(object));
    counted.pipelines += GST_IS_PIPELINE(o) ? 1 : 0;
    counted.elements += GST_IS_ELEMENT(o) ? 1 : 0;
    // The list holds each object without a reference of its own, yet drops one when freed.
    g_object_ref(o);
  }
  gst_structure_free(info);
  return counted;
}

std::string describe(const Alive& a) {
  return std::to_string(a.descriptors) + " descriptors, " + std::to_string(a.pipelines) + " pipelines, " +
         std::to_string(a.elements) + " elements";
}

// One ring through the ringer thread's own body, on this thread: it sleeps its steps until the
// ear has heard the tone, then the flag goes down and the output closes.
void ring_until_heard(ToneEar& ear) {
  auto flag = std::make_shared<std::atomic<bool>>(true);
  const std::size_t from = ear.samples().size();
  const StepClock clock{[] { return std::chrono::steady_clock::now(); },
                        [&](StepClock::time_point) {
                          std::vector<float> since;
                          while (since.empty() || find_bursts(since, capture_rate).empty()) {
                            if (!ear.capture_to(ear.samples().size() + capture_rate / 20)) break;
                            since.assign(ear.samples().begin() + static_cast<std::ptrdiff_t>(from),
                                         ear.samples().end());
                          }
                          flag->store(false);
                        }};
  run_ring(flag, ring_tone, open_default_output, clock);
}

TEST(RingerRelease, RingAfterRingLeavesNothingBehind) {
  ToneEar ear;
  ear.start();
  // The first ring brings up what the process keeps for all of them (the sound client, the plugins).
  ring_until_heard(ear);
  const Alive before = alive();
  // The ear's own pipeline at least: else the tracer is not there and nothing is counted.
  ASSERT_GT(before.pipelines, 0) << "no leaks tracer: run with GST_TRACERS=leaks";
  for (int n = 0; n < 20; ++n) ring_until_heard(ear);
  EXPECT_EQ(alive(), before) << "before: " << describe(before) << "; after 20 rings: " << describe(alive());
}

// Warming up opens the output and closes it: no stream or sound-server connection stays behind.
TEST(RingerRelease, WarmingUpHoldsNothing) {
  ToneEar ear;
  ear.start();
  const Alive before = alive();
  ASSERT_GT(before.pipelines, 0) << "no leaks tracer: run with GST_TRACERS=leaks";
  ASSERT_TRUE(warm_up_output());
  EXPECT_EQ(alive(), before) << "before: " << describe(before) << "; after warming up: " << describe(alive());
}

}  // namespace
