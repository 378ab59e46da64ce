#include "room/media_runtime.h"

#include <gst/gst.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "room/gst_ref.h"

namespace talvenne::room {

namespace {

// Every DTLS element of the process shares one certificate, made (an RSA key: up to a few
// hundred milliseconds) by the first DTLS decoder created. A throwaway decoder makes it here, so
// the first join finds it ready; a join that comes sooner waits for the same one.
void make_certificate() {
  // Made and dropped at once.
  sink_ref(gst_element_factory_make("dtlsdec", nullptr));
}

// Joined at exit rather than left running (a running std::thread must not be destroyed).
struct Starter {
  std::thread thread;
  ~Starter() {
    if (thread.joinable()) thread.join();
  }
};

}  // namespace

void start_media_runtime() {
  static Starter starter;
  static std::once_flag once;
  std::call_once(once, [] {
    starter.thread = std::thread([] {
      ensure_media_engine();
      make_certificate();
    });
  });
}

namespace {

bool has_element(const char* name) { return bool(GstRef<GstElementFactory>(gst_element_factory_find(name))); }

}  // namespace

int sendable_audio_codec_count() {
  ensure_media_engine();
  if (!has_element("webrtcbin")) return 0;
  // A call publishes Opus only, so that is the one codec a call can send: its encoder and its
  // RTP payloader. Codecs the engine has but no call uses count for nothing.
  return has_element("opusenc") && has_element("rtpopuspay") ? 1 : 0;
}

namespace {
std::atomic<int> pipelines_alive{0};
std::atomic<int> peer_connections_alive{0};

void count_while_alive(GstElement* element, std::atomic<int>& alive) {
  ++alive;
  g_object_weak_ref(
      G_OBJECT(element), [](gpointer count, GObject*) { --*static_cast<std::atomic<int>*>(count); }, &alive);
}
}  // namespace

void count_media_pipeline(GstElement* pipeline) { count_while_alive(pipeline, pipelines_alive); }

int live_media_pipelines() { return pipelines_alive.load(); }

void count_peer_connection(GstElement* webrtcbin) { count_while_alive(webrtcbin, peer_connections_alive); }

int live_peer_connections() { return peer_connections_alive.load(); }

}  // namespace talvenne::room
