// Our room client against @livekit/rtc-node, both talking to the same media stand-in: time to
// join (many joins, interleaved), then one call of both with an rtc-node partner: time to a
// published microphone, CPU time over 30 s with both sending the same tone, and mouth-to-ear
// latency of clicks sent by the partner, taken where each client's audio leaves its jitter buffer
// for playout and, for ours, also at the speakers (with the speakers' underruns meanwhile). Each
// figure with ours / reference.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "../../tests/integration/room/room_fixture.h"
#include "base/log.h"
#include "decoded_ear.h"
#include "room/media_runtime.h"

using namespace talvenne;
using namespace talvenne::test;
using Steady = std::chrono::steady_clock;

namespace {

constexpr int joins = 12;
constexpr int clicks = 10;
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

// Median and spread of a set of timings.
struct Spread {
  std::vector<double> values;
  double median() const { return at(0.5); }
  double at(double q) const {
    if (values.empty()) return 0;
    auto sorted = values;
    std::sort(sorted.begin(), sorted.end());
    return sorted[std::min(sorted.size() - 1, std::size_t(q * double(sorted.size())))];
  }
  std::string text() const {
    if (values.empty()) return "no samples";
    char out[96];
    std::snprintf(out, sizeof out, "%7.1f ms (%.0f-%.0f, n=%zu)", median(), at(0), at(1), values.size());
    return out;
  }
};

struct Figures {
  Spread joins;
  double publish_ms = 0, cpu_ms = 0;
  Spread released;     // mouth to ear as audio leaves the jitter buffer for playout
  Spread decoded;      // ours only: out of the decoder, before the jitter buffer's hold
  Spread speakers;     // ours only: at the speakers
  double hold_ms = 0;  // ours only: the jitter buffer's delay then
  bool tone = false;   // ours only: whether our microphone sent a tone
  Spread queued;       // ours only: how far ahead of its mouth the partner made each click
  int underruns = -1;  // ours only: of the speakers' device during the clicks
};

// Watches the speakers for clicks, each stamped with the wall clock when it played.
class ClickEar {
 public:
  ClickEar()
      : monitor_([this](const SpeakerMonitor::Buffer& b) {
          for (std::size_t i = 0; i < b.count; ++i) {
            if (std::abs(b.samples[i]) > 0.35f) {
              const double at = b.played + double(i) * 1000.0 / 48000;
              std::lock_guard lock(mutex_);
              if (heard_.empty() || at - last_loud_ > 300) heard_.push_back(at);
              last_loud_ = at;
              break;
            }
          }
        }) {}
  std::vector<double> heard() {
    std::lock_guard lock(mutex_);
    return heard_;
  }

 private:
  std::mutex mutex_;
  std::vector<double> heard_;
  double last_loud_ = 0;
  SpeakerMonitor monitor_;  // last: it stops before the rest goes
};

// Device underruns of the speakers while counting, as the PulseAudio sink reports them (a warning
// of its own; the sound server tells only the stream): the playout's start has a few of its own.
class Underruns {
 public:
  Underruns() { gst_debug_add_log_function(on_log, this, nullptr); }
  ~Underruns() { gst_debug_remove_log_function_by_data(this); }
  void start() { counting_ = true; }
  int count() const { return count_.load(); }

 private:
  static void on_log(GstDebugCategory* category, GstDebugLevel level, const gchar*, const gchar*, gint, GObject*,
                     GstDebugMessage* message, gpointer data) {
    auto* self = static_cast<Underruns*>(data);
    if (!self->counting_ || level != GST_LEVEL_WARNING || !g_str_equal(gst_debug_category_get_name(category), "pulse"))
      return;
    const char* text = gst_debug_message_get(message);
    if (text && g_str_has_prefix(text, "Got underflow")) ++self->count_;
  }
  std::atomic<bool> counting_{false};
  std::atomic<int> count_{0};
};

// For each click sent, the first loud moment heard after it (within 1.5 s).
Spread latencies(const std::vector<double>& sent, const std::vector<double>& heard) {
  Spread out;
  for (double s : sent) {
    auto it = std::find_if(heard.begin(), heard.end(), [&](double h) { return h >= s; });
    if (it != heard.end() && *it - s < 1500) out.values.push_back(*it - s);
  }
  return out;
}

// One join of each client in turn, each in a room of its own, so both see the same load.
void measure_joins(MediaServer& server, Figures& ours, Figures& theirs) {
  Loop loop;
  Peer reference;
  for (int i = 0; i < joins; ++i) {
    const std::string n = std::to_string(i);
    auto token = server.token("ref-join-" + n, "ref-join-" + n);
    auto answer = reference.command({{"cmd", "join_times"}, {"url", server.url()}, {"tokens", {token}}});
    if (answer.contains("ms"))
      for (double ms : answer["ms"]) theirs.joins.values.push_back(ms);
    else
      std::fprintf(stderr, "reference join: %s\n", answer.dump().c_str());
    const auto start = Steady::now();
    auto client = join_room(loop, server, "our-join-" + n, "our-join-" + n);
    if (!client) continue;
    ours.joins.values.push_back(ms_since(start));
    client->close();
  }
}

// Whether our microphone carries sound: the CPU figure compares like with like only when both
// sides send a tone (the reference sends 440 Hz; run under a microphone humming it).
bool microphone_hums(const room::AudioDevice& device) {
  const std::string description = device.capture() +
                                  " ! audioconvert ! audio/x-raw,format=S16LE,channels=1,rate=48000 ! "
                                  "appsink name=out sync=false";
  GstElement* pipeline = gst_parse_launch(description.c_str(), nullptr);
  if (!pipeline) return false;
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  int loudest = 0;
  for (int i = 0; i < 20; ++i) {
    GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 2 * GST_SECOND);
    if (!sample) break;
    GstMapInfo map;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
      const auto* data = reinterpret_cast<const short*>(map.data);
      for (std::size_t k = 0; k < map.size / sizeof(short); ++k) loudest = std::max(loudest, std::abs(int(data[k])));
      gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
  }
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(sink);
  gst_object_unref(pipeline);
  return loudest > 1000;
}

// Both clients in one call with the partner, so each click reaches both through the same
// server at the same moment: what lies before the clients is the same on both sides. Our client
// then hangs up and joins again `calls - 1` times, to show how the delay varies from call to call
// (each call has a pipeline and speakers of its own).
void measure_call(MediaServer& server, Figures& mine, Figures& theirs, int calls) {
  Underruns underruns;
  Loop loop;
  auto opened = room::AudioDevice::open();
  if (!opened) {
    std::fprintf(stderr, "audio: %s\n", opened.error().message.c_str());
    return;
  }
  auto device = *opened;
  mine.tone = microphone_hums(*device);
  room::RoomOptions options;
  options.speakers = device;
  // The default unless asked otherwise, to see what the jitter buffer costs.
  if (const char* jitter = std::getenv("ROOM_BENCH_JITTER_MS"))
    options.jitter_buffer = std::chrono::milliseconds(std::atoi(jitter));

  Peer agent, partner;
  agent.command({{"cmd", "join"}, {"url", server.url()}, {"token", server.token("ref-agent", "call")}});
  theirs.publish_ms = agent.command({{"cmd", "publish_sine"}, {"hz", 440}})["ms"];
  auto client = join_room(loop, server, "our-agent", "call", options);
  if (!client) return;
  auto mic = room::create_local_audio_track("microphone", device);
  auto start = Steady::now();
  auto published = loop.run(client->room().publish_track(mic, room::TrackSource::Microphone));
  mine.publish_ms = ms_since(start);
  if (!published) std::fprintf(stderr, "publish: %s\n", published.error().message.c_str());
  // The partner last: the reference peer listens to the track it subscribed to last. Its tone
  // is the same as the agents' own, so all three send alike.
  auto token = server.token("partner", "call");
  while_spinning(loop, [&] { return partner.command({{"cmd", "join"}, {"url", server.url()}, {"token", token}}); });
  while_spinning(loop, [&] { return partner.command({{"cmd", "publish_sine"}, {"hz", 0}}); });
  client->wait<room::TrackSubscribed>(std::chrono::seconds(15),
                                      [](const room::TrackSubscribed& e) { return e.identity == "partner"; });
  while_spinning(loop, [&] {
    return agent.wait_event("track_subscribed", std::chrono::seconds(15),
                            [](const Json& e) { return e.value("identity", "") == "partner"; });
  });

  const double cpu_before = cpu_ms();
  auto reference_cpu = std::async(std::launch::async, [&] {
    return agent.command({{"cmd", "cpu"}, {"seconds", call_seconds}}, std::chrono::seconds(call_seconds + 20));
  });
  while (reference_cpu.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
    loop.spin(std::chrono::milliseconds(20));
  mine.cpu_ms = cpu_ms() - cpu_before;
  theirs.cpu_ms = reference_cpu.get()["ms"];

  // The partner's clicks, out of both clients' jitter buffers, out of our decoder and at our
  // speakers.
  while_spinning(loop, [&] { return agent.command({{"cmd", "listen_clicks"}}); });
  std::vector<double> sent;
  for (int call = 0; call < calls; ++call) {
    if (call > 0) {
      client->close();
      client = join_room(loop, server, "our-agent-" + std::to_string(call), "call", options);
      if (!client) return;
      // As in a call: the microphone goes out too (the reference keeps listening to the partner).
      auto again = loop.run(client->room().publish_track(room::create_local_audio_track("microphone", device),
                                                         room::TrackSource::Microphone));
      if (!again) std::fprintf(stderr, "publish: %s\n", again.error().message.c_str());
      client->wait<room::TrackSubscribed>(std::chrono::seconds(15),
                                          [](const room::TrackSubscribed& e) { return e.identity == "partner"; });
    }
    DecodedEar decoded(epoch_ms);
    ClickEar ear;
    underruns.start();
    std::vector<double> sent_now;
    while_spinning(loop, [&] {
      for (int i = 0; i < clicks; ++i) {
        const Json clicked = partner.command({{"cmd", "click"}});
        sent_now.push_back(clicked["at"]);
        mine.queued.values.push_back(clicked.value("queued", 0.0));
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      }
      return 0;
    });
    loop.spin(std::chrono::milliseconds(500));
    const Spread released = latencies(sent_now, decoded.released());
    const Spread speakers = latencies(sent_now, ear.heard());
    const Spread out_of_decoder = latencies(sent_now, decoded.decoded());
    for (auto [into, from] : {std::pair{&mine.released, &released}, std::pair{&mine.speakers, &speakers},
                              std::pair{&mine.decoded, &out_of_decoder}})
      into->values.insert(into->values.end(), from->values.begin(), from->values.end());
    mine.hold_ms = decoded.hold_ms();
    if (calls > 1)
      std::printf("call %d: out of the jitter buffer %s, at the speakers %s\n", call + 1, released.text().c_str(),
                  speakers.text().c_str());
    sent.insert(sent.end(), sent_now.begin(), sent_now.end());
  }
  std::vector<double> heard;
  while (auto event = agent.wait_event("heard", std::chrono::milliseconds(100))) heard.push_back((*event)["at"]);
  theirs.released = latencies(sent, heard);
  mine.underruns = underruns.count();
  if (std::getenv("ROOM_BENCH_EACH")) {
    for (const auto* spread : {&theirs.released, &mine.released, &mine.decoded, &mine.speakers}) {
      for (double v : spread->values) std::fprintf(stderr, " %.0f", v);
      std::fprintf(stderr, "\n");
    }
  }
}

void print(const char* what, const std::string& mine, double mine_value, const std::string& theirs,
           double theirs_value) {
  std::printf("%-36s ours %-26s reference %-26s ours/reference %.2f\n", what, mine.c_str(), theirs.c_str(),
              theirs_value > 0 ? mine_value / theirs_value : 0.0);
}

std::string ms_text(double ms) {
  char out[32];
  std::snprintf(out, sizeof out, "%7.1f ms", ms);
  return out;
}

}  // namespace

int main() {
  log::setup_logging();
  // As the program does at start: the media engine and its certificate, ahead of any join.
  room::start_media_runtime();
  MediaServer server;
  Figures mine, theirs;
  const char* calls = std::getenv("ROOM_BENCH_CALLS");
  if (!std::getenv("ROOM_BENCH_NO_JOINS")) measure_joins(server, mine, theirs);
  measure_call(server, mine, theirs, calls ? std::max(1, std::atoi(calls)) : 1);
  print("connect to joined (median)", mine.joins.text(), mine.joins.median(), theirs.joins.text(),
        theirs.joins.median());
  if (!mine.joins.values.empty() && !theirs.joins.values.empty())
    print("  first join", ms_text(mine.joins.values.front()), mine.joins.values.front(),
          ms_text(theirs.joins.values.front()), theirs.joins.values.front());
  print("publish the microphone", ms_text(mine.publish_ms), mine.publish_ms, ms_text(theirs.publish_ms),
        theirs.publish_ms);
  print("CPU time over a 30 s call", ms_text(mine.cpu_ms), mine.cpu_ms, ms_text(theirs.cpu_ms), theirs.cpu_ms);
  std::printf("%-36s %s\n", "  what each side sends",
              mine.tone ? "both a 440 Hz tone"
                        : "ours silence, the reference a tone: NOT like for like "
                          "(run under run-with --mic-sine=440)");
  print("mouth to ear, out of the jitter buffer", mine.released.text(), mine.released.median(), theirs.released.text(),
        theirs.released.median());
  std::printf("%-36s aim: at most 1.00\n", "");
  std::printf("%-36s ours %s  aim: under 100 ms\n", "mouth to ear, at our speakers", mine.speakers.text().c_str());
  std::printf("%-36s ours %s\n", "  out of our decoder, before the hold", mine.decoded.text().c_str());
  std::printf("%-36s ours %7.1f ms\n", "  our jitter buffer's delay", mine.hold_ms);
  // The partner makes its audio ahead of real time, as far as its source queues it; the mouth is
  // where a click leaves that queue. How far ahead it was made, left out of the figures above:
  std::printf("%-36s      %s\n", "  partner's source queue, left out", mine.queued.text().c_str());
  std::printf("%-36s ours %d\n", "speaker underruns during the clicks", mine.underruns);
  return 0;
}
