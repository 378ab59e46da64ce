// Pad probes that own what they keep: the handler (and all it holds) lives as long as the probe
// and is freed with it, also when its pad goes.
#pragma once

#include <gst/gst.h>

#include <utility>

namespace talvenne::room {

// Calls `handler(pad, info)` for what `types` names on `pad`, on the pad's streaming thread.
template <class F>
gulong add_probe(GstPad* pad, GstPadProbeType types, F handler) {
  return gst_pad_add_probe(
      pad, types,
      [](GstPad* pad, GstPadProbeInfo* info, gpointer data) -> GstPadProbeReturn {
        return (*static_cast<F*>(data))(pad, info);
      },
      new F(std::move(handler)), [](gpointer data) { delete static_cast<F*>(data); });
}

// Calls `on_packet(pad, buffer)` for every buffer that passes `pad`, those of a buffer list one
// by one, and lets them all pass.
template <class F>
gulong tap_packets(GstPad* pad, F on_packet) {
  return add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                   [on_packet = std::move(on_packet)](GstPad* pad, GstPadProbeInfo* info) mutable {
                     if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
                       on_packet(pad, GST_PAD_PROBE_INFO_BUFFER(info));
                     } else if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
                       GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
                       for (guint i = 0; i < gst_buffer_list_length(list); ++i)
                         on_packet(pad, gst_buffer_list_get(list, i));
                     }
                     return GST_PAD_PROBE_OK;
                   });
}

}  // namespace talvenne::room
