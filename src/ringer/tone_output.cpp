// The default audio output: appsrc, conversion to whatever the device takes, the platform's
// default sink (PulseAudio here). The source feeds the device one whole period after another, tone
// and silence, as the device asks for them, so the device's clock keeps the rhythm. The device
// buffer is asked for 1 s (PulseAudio grants about half of it to the stream's own queue, the rest
// to the device), and the feeding thread, with the sound client's thread it waits on, runs above
// ordinary work where the system allows: a machine busy enough to hold an ordinary thread up for
// a few hundred milliseconds still finds the device playing. The first chunk fills that buffer
// and starts with the tone, so the ring sounds as soon as the device starts; then 10 ms chunks
// keep it full. Closing the output drops what it holds, so a stop still cuts the tone at once.
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "base/log.h"
#include "platform/media_engine.h"
#include "platform/thread_priority.h"
#include "ringer/ring_loop.h"

namespace talvenne::ringer {

namespace {

constexpr gint64 device_buffer_us = 1000000;
constexpr gint64 device_period_us = 10000;
constexpr std::size_t chunk_samples = tone_rate / 100;
// The first chunk fills the device buffer at once: the device starts playing with the first write,
// so a thread held up between small first chunks would leave a hole in the first tone.
constexpr std::size_t first_chunk_samples = static_cast<std::size_t>(tone_rate * device_buffer_us / 1000000);

// The period the device plays over and over, and where in it the next chunk starts.
struct Feed {
  std::mutex mutex;
  std::vector<float> period;
  std::size_t at = 0;
  bool started = false;
};

void feed_chunk(GstAppSrc* source, guint, gpointer data) {
  auto* feed = static_cast<Feed*>(data);
  std::lock_guard lock(feed->mutex);
  const std::size_t samples = feed->started ? chunk_samples : first_chunk_samples;
  if (!feed->started) log::logger(log::ringer_target)->debug("first samples to the device");
  feed->started = true;
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, samples * sizeof(float), nullptr);
  GstMapInfo map;
  if (gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
    auto* out = reinterpret_cast<float*>(map.data);
    for (std::size_t filled = 0; filled < samples;) {
      if (feed->period.empty()) {
        std::fill(out + filled, out + samples, 0.0f);
        break;
      }
      const std::size_t n = std::min(samples - filled, feed->period.size() - feed->at);
      std::memcpy(out + filled, feed->period.data() + feed->at, n * sizeof(float));
      filled += n;
      feed->at = (feed->at + n) % feed->period.size();
    }
    gst_buffer_unmap(buffer, &map);
  }
  // A device that has gone away refuses the chunk; the ring goes on silently.
  gst_app_src_push_buffer(source, buffer);
}

// Posted from the streaming thread itself as it starts and ends its work for this pipeline. The
// thread comes from GStreamer's pool, so it gets back the priority it came with.
GstBusSyncReply raise_the_streaming_thread(GstBus*, GstMessage* message, gpointer) {
  thread_local platform::ThreadPriority before;
  thread_local platform::RaisedThreads client;
  if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_STREAM_STATUS) {
    GstStreamStatusType type;
    GstElement* owner = nullptr;
    gst_message_parse_stream_status(message, &type, &owner);
    if (type == GST_STREAM_STATUS_TYPE_ENTER) {
      before = platform::raise_audio_thread_priority();
      // The device's sink is open by now, and with it the sound client's thread the feed waits on.
      client = platform::raise_sound_client_threads();
    }
    if (type == GST_STREAM_STATUS_TYPE_LEAVE) {
      platform::restore_thread_priority(before);
      platform::restore_threads(client);
      before = {};
      client = {};
    }
  }
  // A message dropped here is this handler's to free; left alone it would hold its source, and
  // with it the pipeline, its bus and the bus's descriptors, for good.
  gst_message_unref(message);
  return GST_BUS_DROP;
}

bool has_property(GstElement* element, const char* name) {
  return g_object_class_find_property(G_OBJECT_GET_CLASS(element), name) != nullptr;
}

// The auto sink picks its device sink while opening; the buffer is set on that one.
void shorten_buffer(GstBin*, GstBin*, GstElement* element, gpointer) {
  if (has_property(element, "buffer-time") && has_property(element, "latency-time"))
    g_object_set(element, "buffer-time", device_buffer_us, "latency-time", device_period_us, nullptr);
  if (GST_OBJECT_FLAG_IS_SET(element, GST_ELEMENT_FLAG_SINK) && has_property(element, "sync"))
    g_object_set(element, "sync", FALSE, nullptr);
}

// The first error or warning on the bus: the auto sink reposts why its candidates failed as a warning.
std::string bus_error_text(GstElement* pipeline) {
  std::string text;
  GstBus* bus = gst_element_get_bus(pipeline);
  while (text.empty()) {
    GstMessage* message =
        gst_bus_pop_filtered(bus, static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_WARNING));
    if (!message) break;
    GError* error = nullptr;
    gchar* debug = nullptr;
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR)
      gst_message_parse_error(message, &error, &debug);
    else
      gst_message_parse_warning(message, &error, &debug);
    if (error && error->message && *error->message) text = error->message;
    g_clear_error(&error);
    g_free(debug);
    gst_message_unref(message);
  }
  gst_object_unref(bus);
  return text.empty() ? "the audio output could not be opened" : text;
}

// With no device that opens, the auto sink settles for a fake sink that plays nowhere.
bool settled_for_fake_sink(GstElement* sink) {
  if (!GST_IS_BIN(sink)) return false;
  bool fake = false;
  GstIterator* children = gst_bin_iterate_sinks(GST_BIN(sink));
  GValue item = G_VALUE_INIT;
  while (gst_iterator_next(children, &item) == GST_ITERATOR_OK) {
    auto* child = GST_ELEMENT(g_value_get_object(&item));
    GstElementFactory* factory = gst_element_get_factory(child);
    if (factory && std::strcmp(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)), "fakesink") == 0) fake = true;
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(children);
  return fake;
}

class GstToneOutput final : public ToneOutput {
 public:
  GstToneOutput(GstElement* pipeline, std::unique_ptr<Feed> feed) : pipeline_(pipeline), feed_(std::move(feed)) {}
  GstToneOutput(const GstToneOutput&) = delete;
  GstToneOutput& operator=(const GstToneOutput&) = delete;

  ~GstToneOutput() override {
    // Stops the streaming thread before the feed it reads goes away.
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    gst_object_unref(pipeline_);
  }

  void loop(std::span<const float> period) override {
    {
      std::lock_guard lock(feed_->mutex);
      feed_->period.assign(period.begin(), period.end());
      feed_->at = 0;
    }
    // Started with the period waiting, so the device's first samples are the tone's.
    if (!started_) gst_element_set_state(pipeline_, GST_STATE_PLAYING);
    started_ = true;
  }

 private:
  GstElement* pipeline_;
  std::unique_ptr<Feed> feed_;
  bool started_ = false;
};

}  // namespace

Result<std::unique_ptr<ToneOutput>> open_default_output() {
  platform::ensure_media_engine();
  GstElement* pipeline = gst_pipeline_new("ringer");
  GstElement* source = gst_element_factory_make("appsrc", "tone");
  GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
  GstElement* resample = gst_element_factory_make("audioresample", nullptr);
  GstElement* sink = gst_element_factory_make("autoaudiosink", nullptr);
  if (!source || !convert || !resample || !sink) {
    for (GstElement* element : {source, convert, resample, sink})
      if (element) gst_object_unref(gst_object_ref_sink(element));
    gst_object_unref(pipeline);
    return error_from_static_text("the audio elements are missing");
  }
  GstCaps* caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "F32LE", "rate", G_TYPE_INT, tone_rate,
                                      "channels", G_TYPE_INT, 1, "layout", G_TYPE_STRING, "interleaved", nullptr);
  g_object_set(source, "caps", caps, "format", GST_FORMAT_TIME, "is-live", TRUE, "max-bytes",
               guint64{chunk_samples * sizeof(float)}, nullptr);
  auto feed = std::make_unique<Feed>();
  GstAppSrcCallbacks callbacks{};
  callbacks.need_data = feed_chunk;
  gst_app_src_set_callbacks(GST_APP_SRC(source), &callbacks, feed.get(), nullptr);
  gst_caps_unref(caps);
  g_object_set(sink, "sync", FALSE, nullptr);
  g_signal_connect(pipeline, "deep-element-added", G_CALLBACK(shorten_buffer), nullptr);
  gst_bin_add_many(GST_BIN(pipeline), source, convert, resample, sink, nullptr);
  if (!gst_element_link_many(source, convert, resample, sink, nullptr) ||
      gst_element_set_state(pipeline, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE || settled_for_fake_sink(sink)) {
    std::string why = bus_error_text(pipeline);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return error_from_text(std::move(why));
  }
  // Nobody reads this bus while ringing: its messages are dropped as they come rather than queued;
  // the streaming thread's own enter and leave raise and restore its priority.
  GstBus* bus = gst_element_get_bus(pipeline);
  gst_bus_set_sync_handler(bus, raise_the_streaming_thread, nullptr, nullptr);
  gst_object_unref(bus);
  return Result<std::unique_ptr<ToneOutput>>(std::unique_ptr<ToneOutput>(new GstToneOutput(pipeline, std::move(feed))));
}

}  // namespace talvenne::ringer
