// Our room client against @livekit/rtc-node, both talking to the same media stand-in with an
// rtc-node partner: time to join, time to a published microphone, CPU time over a 30 s call,
// and mouth-to-ear latency of a click sent by the partner. Each figure with ours / reference.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "../../tests/integration/room/room_fixture.h"
#include "base/log.h"
#include "room/media_runtime.h"

using namespace talvenne;
using namespace talvenne::test;
using Steady = std::chrono::steady_clock;

namespace {

constexpr int clicks = 5;
constexpr int call_seconds = 30;

double ms_since(Steady::time_point start) {
  return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

double epoch_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

double cpu_ms() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct Figures {
  double join_ms = 0, publish_ms = 0, cpu_ms = 0, latency_ms = 0;
};

// Watches the speakers (the null sink's monitor) for clicks, stamping each with the wall clock.
class ClickEar {
 public:
  ClickEar() {
    room::ensure_media_engine();
    pipeline_ = gst_parse_launch(
        "pulsesrc device=speaker.monitor buffer-time=20000 latency-time=5000 ! audioconvert ! "
        "audio/x-raw,format=F32LE,channels=1,rate=48000 ! appsink name=out sync=false emit-signals=true",
        nullptr);
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline_), "out");
    g_signal_connect(sink, "new-sample", G_CALLBACK(+[](GstAppSink* sink, gpointer data) {
                       static_cast<ClickEar*>(data)->on_sample(sink);
                       return GST_FLOW_OK;
                     }),
                     this);
    gst_object_unref(sink);
    gst_element_set_state(pipeline_, GST_STATE_PLAYING);
  }
  ~ClickEar() {
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    gst_object_unref(pipeline_);
  }
  std::vector<double> heard() {
    std::lock_guard lock(mutex_);
    return heard_;
  }

 private:
  void on_sample(GstAppSink* sink) {
    const double now = epoch_ms();
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample) return;
    GstMapInfo map;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
      const auto* data = reinterpret_cast<const float*>(map.data);
      const std::size_t n = map.size / sizeof(float);
      for (std::size_t i = 0; i < n; ++i) {
        if (std::abs(data[i]) > 0.35f) {
          const double at = now - (n - i) * 1000.0 / 48000;
          std::lock_guard lock(mutex_);
          if (heard_.empty() || at - last_loud_ > 300) heard_.push_back(at);
          last_loud_ = at;
          break;
        }
      }
      gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
  }
  GstElement* pipeline_;
  std::mutex mutex_;
  std::vector<double> heard_;
  double last_loud_ = 0;
};

Figures reference(MediaServer& server) {
  Figures f;
  Peer agent, partner;
  auto joined = agent.command({{"cmd", "join"}, {"url", server.url()}, {"token", server.token("ref-agent", "ref")}});
  f.join_ms = joined["ms"];
  f.publish_ms = agent.command({{"cmd", "publish_sine"}, {"hz", 440}})["ms"];
  partner.command({{"cmd", "join"}, {"url", server.url()}, {"token", server.token("ref-partner", "ref")}});
  partner.command({{"cmd", "publish_sine"}, {"hz", 0}});
  agent.wait_event("track_subscribed", std::chrono::seconds(15));
  f.cpu_ms = agent.command({{"cmd", "cpu"}, {"seconds", call_seconds}}, std::chrono::seconds(call_seconds + 20))["ms"];
  agent.command({{"cmd", "listen_clicks"}});
  std::vector<double> latencies;
  for (int i = 0; i < clicks; ++i) {
    double sent = partner.command({{"cmd", "click"}})["at"];
    if (auto heard = agent.wait_event("heard", std::chrono::seconds(5)))
      latencies.push_back(double((*heard)["at"]) - sent);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  }
  f.latency_ms = median(latencies);
  return f;
}

Figures ours(MediaServer& server) {
  Figures f;
  Loop loop;
  auto opened = room::AudioDevice::open();
  if (!opened) {
    std::fprintf(stderr, "audio: %s\n", opened.error().message.c_str());
    return f;
  }
  auto device = *opened;
  room::RoomOptions options;
  options.speakers = device;
  auto start = Steady::now();
  auto client = join_room(loop, server, "our-agent", "ours", options);
  f.join_ms = ms_since(start);
  if (!client) return f;
  auto mic = room::create_local_audio_track("microphone", device);
  start = Steady::now();
  auto published = loop.run(client->room().publish_track(mic, room::TrackSource::Microphone));
  f.publish_ms = ms_since(start);
  if (!published) std::fprintf(stderr, "publish: %s\n", published.error().message.c_str());

  Peer partner;
  auto token = server.token("our-partner", "ours");
  while_spinning(loop, [&] { return partner.command({{"cmd", "join"}, {"url", server.url()}, {"token", token}}); });
  while_spinning(loop, [&] { return partner.command({{"cmd", "publish_sine"}, {"hz", 0}}); });
  client->wait<room::TrackSubscribed>(std::chrono::seconds(15));
  const double cpu_before = cpu_ms();
  loop.spin(std::chrono::milliseconds(0));
  const auto end = Steady::now() + std::chrono::seconds(call_seconds);
  while (Steady::now() < end) loop.spin(std::chrono::milliseconds(20));
  f.cpu_ms = cpu_ms() - cpu_before;

  // The partner's clicks, played on our speakers.
  std::vector<double> sent;
  ClickEar ear;
  while_spinning(loop, [&] {
    for (int i = 0; i < clicks; ++i) {
      sent.push_back(partner.command({{"cmd", "click"}})["at"]);
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    }
    return 0;
  });
  loop.spin(std::chrono::milliseconds(500));
  auto heard = ear.heard();
  std::vector<double> latencies;
  for (double s : sent) {
    auto it = std::find_if(heard.begin(), heard.end(), [&](double h) { return h >= s; });
    if (it != heard.end() && *it - s < 1500) latencies.push_back(*it - s);
  }
  f.latency_ms = median(latencies);
  return f;
}

void print(const char* what, const char* unit, double mine, double theirs) {
  std::printf("%-34s ours %8.1f %s   reference %8.1f %s   ours/reference %.2f\n", what, mine, unit, theirs, unit,
              theirs > 0 ? mine / theirs : 0.0);
}

}  // namespace

int main() {
  log::setup_logging();
  MediaServer server;
  const Figures theirs = reference(server);
  const Figures mine = ours(server);
  print("connect to joined", "ms", mine.join_ms, theirs.join_ms);
  print("publish the microphone", "ms", mine.publish_ms, theirs.publish_ms);
  print("CPU time over a 30 s call", "ms", mine.cpu_ms, theirs.cpu_ms);
  print("mouth to ear (click, median of 5)", "ms", mine.latency_ms, theirs.latency_ms);
  return 0;
}
