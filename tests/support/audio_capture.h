// Capturing sound in tests: mono 48 kHz float samples from a GStreamer appsink.
#pragma once

#include <gst/gst.h>

#include <vector>

namespace talvenne::test {

inline constexpr int capture_rate = 48000;
// The tail of a capture pipeline: converts whatever comes in and ends in an appsink named "out".
inline constexpr const char* capture_tail =
    "audioconvert ! audioresample ! audio/x-raw,format=F32LE,channels=1,rate=48000 ! appsink name=out sync=false";

// Appends the samples of one buffer from the appsink to `out`, waiting at most `timeout`.
// False when nothing came in time.
bool pull_samples(GstElement* appsink, std::vector<float>& out, GstClockTime timeout);

}  // namespace talvenne::test
