/*
 * Counts the buffers that pass a pad and tells when a live path has stopped carrying them.
 * ArrivalCounter looks through webrtcbin for its ICE sources at each count, and their taps add to
 * one shared total. StallWatch takes such a running total with the time and judges it by change
 * alone.
 */
#include "room/path_watch.h"

#include <cstring>

#include "room/gst_ref.h"
#include "room/packet_tap.h"

namespace talvenne::room {

namespace {

GQuark counted_quark() {
  static const GQuark quark = g_quark_from_static_string("talvenne-arrivals-counted");
  return quark;
}

}  // namespace

void count_buffers(GstPad* pad, const std::shared_ptr<std::atomic<std::uint64_t>>& count) {
  // The tap holds its own share of the counter, which so outlives the caller's.
  tap_packets(pad, [count](GstPad*, GstBuffer*) { count->fetch_add(1, std::memory_order_relaxed); });
}

ArrivalCounter::ArrivalCounter(GstElement* webrtcbin) : webrtc_(webrtcbin) {}

std::uint64_t ArrivalCounter::count() {
  if (webrtc_ && GST_IS_BIN(webrtc_)) {
    // The ICE sources appear as the transports are made (at the first descriptions).
    GstIterator* it = gst_bin_iterate_recurse(GST_BIN(webrtc_));
    GValue item = G_VALUE_INIT;
    bool done = false;
    while (!done) {
      switch (gst_iterator_next(it, &item)) {
        case GST_ITERATOR_OK: {
          auto* element = GST_ELEMENT(g_value_get_object(&item));
          GstElementFactory* factory = gst_element_get_factory(element);
          const char* name = factory ? gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)) : nullptr;
          // The mark on the element keeps later counts, and a walk restarted by a resync, from
          // tapping it again and counting its packets twice.
          if (name && std::strcmp(name, "nicesrc") == 0 && !g_object_get_qdata(G_OBJECT(element), counted_quark())) {
            if (GstRef<GstPad> src{gst_element_get_static_pad(element, "src")}) {
              count_buffers(src.get(), count_);
              g_object_set_qdata(G_OBJECT(element), counted_quark(), GINT_TO_POINTER(1));
            }
          }
          g_value_reset(&item);
          break;
        }
        case GST_ITERATOR_RESYNC: gst_iterator_resync(it); break;
        case GST_ITERATOR_ERROR:
        case GST_ITERATOR_DONE: done = true; break;
      }
    }
    g_value_unset(&item);
    gst_iterator_free(it);
  }
  return count_->load(std::memory_order_relaxed);
}

bool StallWatch::sample(Clock::steady_time now, std::uint64_t count, bool live) {
  if (!live) {
    live_ = false;
    quiet_ = false;
    count_ = count;
    return false;
  }
  // The first live sample starts the wait afresh. With after_ at 5 s, a count of 40 first seen at
  // 10 s and unchanged at 15 s is a stall; 41 at 16 s ends it.
  if (!live_ || count != count_) {
    live_ = true;
    count_ = count;
    since_ = now;
    quiet_ = false;
    return false;
  }
  quiet_ = now - since_ >= after_;
  return quiet_;
}

}  // namespace talvenne::room
