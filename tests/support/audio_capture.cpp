/*
 * Moves one buffer of float samples from a GStreamer appsink to the end of a caller's vector, so
 * repeated calls gather a longer capture.
 */
#include "audio_capture.h"

#include <gst/app/gstappsink.h>

namespace talvenne::test {

bool pull_samples(GstElement* appsink, std::vector<float>& out, GstClockTime timeout) {
  GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(appsink), timeout);
  if (!sample) return false;
  GstMapInfo map;
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
    const auto* data = reinterpret_cast<const float*>(map.data);
    // map.size counts bytes: 1920 bytes give 480 floats.
    out.insert(out.end(), data, data + map.size / sizeof(float));
    gst_buffer_unmap(buffer, &map);
  }
  gst_sample_unref(sample);
  return true;
}

}  // namespace talvenne::test
