// What the caller's audio sounds like at our speakers when the path or the call changes under it:
// after a delay spike the delay drains back to what it was, and after a join the first words are
// played in time and whole. Both listen to the test run's speakers (the null sink's monitor),
// each sample stamped with the moment it played.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include <spdlog/sinks/base_sink.h>

#include "base/log.h"
#include "call_fixture.h"

namespace talvenne::test {
namespace {

double epoch_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Everything the speakers play while it lives, each buffer with the wall-clock moment its first
// sample played.
class SpeakerTape {
 public:
  static constexpr double rate = 48000;
  SpeakerTape()
      : monitor_([this](const SpeakerMonitor::Buffer& b) {
          std::lock_guard lock(mutex_);
          chunks_.push_back({b.played, {b.samples, b.samples + b.count}, b.arrived, b.lost_before});
        }) {}

  // Samples end to end, and the moment of the first.
  struct Stretch {
    double start = 0;
    std::vector<float> samples;
    // Where the capture lost samples (a busy machine): before these indices.
    std::vector<std::size_t> lost;
    double at(std::size_t i) const { return start + double(i) * 1000.0 / rate; }
    bool lost_within(std::size_t from, std::size_t to) const {
      return std::any_of(lost.begin(), lost.end(), [&](std::size_t i) { return i >= from && i <= to; });
    }
  };
  // The moment (wall clock, ms) of the first sample from `from` on louder than `level` that
  // follows `quiet_ms` of quiet, each sample timed by its own buffer's stamp: a capture that
  // dropped samples or a stamp that jumped moves no later sample, and the tail of an earlier sound
  // is not taken for a new one.
  std::optional<double> onset_after(double from, float level, double quiet_ms) {
    std::lock_guard lock(mutex_);
    // Armed by the quiet, kept through the faint start of the sound rising.
    double quiet_since = -1;
    bool armed = false;
    for (const auto& chunk : chunks_) {
      const double end = chunk.start + double(chunk.samples.size()) * 1000.0 / rate;
      if (end < from - quiet_ms) continue;
      if (chunk.lost_before) quiet_since = -1, armed = false;
      for (std::size_t i = 0; i < chunk.samples.size(); ++i) {
        const double t = chunk.start + double(i) * 1000.0 / rate;
        const float v = std::abs(chunk.samples[i]);
        if (v > level) {
          if (armed && t >= from) return t;
          armed = false;
        }
        if (v > 0.05f) {
          quiet_since = -1;
        } else {
          if (quiet_since < 0) quiet_since = t;
          armed = armed || t - quiet_since >= quiet_ms;
        }
      }
    }
    return std::nullopt;
  }
  // The samples taken since `from` (wall-clock ms), end to end: when a buffer arrived stands
  // for when it played. The capture's own stamps jump while the sound server reconfigures as
  // streams come and go, which is when a call starts; its samples run on regardless, except where
  // the capture says it lost some.
  Stretch arrived_since(double from) {
    std::lock_guard lock(mutex_);
    Stretch out;
    for (const auto& chunk : chunks_) {
      if (chunk.arrived < from) continue;
      if (out.samples.empty()) out.start = chunk.arrived - double(chunk.samples.size()) * 1000.0 / rate;
      if (chunk.lost_before) out.lost.push_back(out.samples.size());
      out.samples.insert(out.samples.end(), chunk.samples.begin(), chunk.samples.end());
    }
    return out;
  }

 private:
  struct Chunk {
    double start;
    std::vector<float> samples;
    double arrived;
    bool lost_before;
  };
  std::mutex mutex_;
  std::vector<Chunk> chunks_;
  SpeakerMonitor monitor_;  // last: it stops before the tape goes
};

// The jitter buffer's delay, followed as the room logs each change of it (a debug line), from the
// least it starts at. What the playout adds is the delay beyond it: the jitter buffer's own delay
// follows the path's jitter by its own rule, which a busy machine's scheduling raises too.
class JitterWatch {
 public:
  explicit JitterWatch(int start_ms) : sink_(std::make_shared<Sink>(start_ms)) {
    auto logger = log::logger(log::room_target);
    level_ = logger->level();
    // The other sinks write as before; the logger passes debug lines on for this one.
    for (auto& sink : logger->sinks()) {
      levels_.push_back(sink->level());
      if (sink->level() < level_) sink->set_level(level_);
    }
    sink_->set_level(spdlog::level::debug);
    logger->sinks().push_back(sink_);
    logger->set_level(std::min(level_, spdlog::level::debug));
  }
  ~JitterWatch() {
    auto logger = log::logger(log::room_target);
    auto& sinks = logger->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
    for (std::size_t i = 0; i < sinks.size() && i < levels_.size(); ++i) sinks[i]->set_level(levels_[i]);
    logger->set_level(level_);
  }
  JitterWatch(const JitterWatch&) = delete;
  JitterWatch& operator=(const JitterWatch&) = delete;
  int now_ms() const { return sink_->delay.load(); }

 private:
  struct Sink : spdlog::sinks::base_sink<std::mutex> {
    explicit Sink(int start) : delay(start) {}
    std::atomic<int> delay;
    void sink_it_(const spdlog::details::log_msg& msg) override {
      const std::string text(msg.payload.data(), msg.payload.size());
      int ms = 0;
      if (std::sscanf(text.c_str(), "jitter buffer delay now %d ms", &ms) == 1) delay = ms;
    }
    void flush_() override {}
  };
  std::shared_ptr<Sink> sink_;
  spdlog::level::level_enum level_;
  std::vector<spdlog::level::level_enum> levels_;
};

// The times the speakers' device ran dry, as GStreamer's sound sink logs them (a warning): on a
// busy machine it can miss its turn anywhere in a call, which says nothing of a join.
class UnderflowCount {
 public:
  UnderflowCount() : sink_(std::make_shared<Sink>()) { log::logger(log::media_target)->sinks().push_back(sink_); }
  ~UnderflowCount() {
    auto& sinks = log::logger(log::media_target)->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
  }
  UnderflowCount(const UnderflowCount&) = delete;
  UnderflowCount& operator=(const UnderflowCount&) = delete;
  int count() const { return sink_->count.load(); }

 private:
  struct Sink : spdlog::sinks::base_sink<std::mutex> {
    std::atomic<int> count{0};
    void sink_it_(const spdlog::details::log_msg& msg) override {
      if (std::string_view(msg.payload.data(), msg.payload.size()).find("Got underflow") != std::string_view::npos)
        ++count;
    }
    void flush_() override {}
  };
  std::shared_ptr<Sink> sink_;
};

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

class RoomPlayout : public CallFixture {
 protected:
  static void SetUpTestSuite() { server = new MediaServer(); }
  static void TearDownTestSuite() { delete server; }

  // The first loud moment played after `from` that rises out of quiet, once the tape has it.
  std::optional<double> heard_loud_after(SpeakerTape& tape, double from, float level,
                                         std::chrono::milliseconds limit = 3s) {
    std::optional<double> found;
    loop.spin_until([&] { return bool(found = tape.onset_after(from, level, 30)); }, limit);
    return found;
  }
};

// --- a delay spike

class RoomPlayoutSpike : public RoomPlayout, public testing::WithParamInterface<int> {};

TEST_P(RoomPlayoutSpike, TheDelayDrainsBackToWhatItWasSoonAfter) {
  const int spike_ms = GetParam();
  const std::string room_name = "spike-" + std::to_string(spike_ms);
  auto call = start_call(room_name);
  ASSERT_TRUE(call.client && call.peer);
  // Silence with clicks in it.
  peer_command(*call.peer, {{"cmd", "publish_sine"}, {"hz", 0}});
  ASSERT_TRUE(call.client->wait<room::TrackSubscribed>(15s));
  SpeakerTape tape;
  JitterWatch jitter(int(room::RoomOptions{}.jitter_buffer.count()));
  // A click, from the moment it left the caller's source to its first loud sample at our speakers,
  // beyond the jitter buffer's delay then. How far ahead of real time the caller's source had queued each click (its
  // mouth), for the printout: a caller starved of the CPU sends late, which no playout can undo.
  std::vector<double> queued;
  auto delay = [&]() -> std::optional<double> {
    const Json clicked = peer_command(*call.peer, {{"cmd", "click"}});
    const double at = clicked["at"];
    queued.push_back(clicked.value("queued", 0.0));
    auto heard = heard_loud_after(tape, at, 0.35);
    if (!heard) return std::nullopt;
    return *heard - at - jitter.now_ms();
  };

  // The delay in a steady call: the first clicks still meet the playout settling.
  std::vector<double> before;
  for (int i = 0; i < 12; ++i)
    if (auto d = delay(); d && i >= 4) before.push_back(*d);
  ASSERT_GE(before.size(), 6u) << "the clicks are not heard";
  const double steady = median(before);
  const int jitter_before = jitter.now_ms();

  server->control("POST", "/rooms/" + room_name + "/participants/agent/spike", {{"ms", spike_ms}});
  const double spiked = epoch_ms();
  // Clicks one after another for 20 s, each with how long after the spike it was made.
  std::vector<std::pair<double, double>> after;
  while (epoch_ms() - spiked < 20000) {
    const double made = epoch_ms() - spiked;
    if (auto d = delay()) after.emplace_back(made, *d);
  }
  ASSERT_GE(after.size(), 20u) << "the clicks after the spike are not heard";
  // Back: from the first click after which a click's delay and its neighbours' stay within 15 ms
  // for 5 s. A later step is the busy machine's own (a stall of the process delays what is
  // queued, and the drain takes it back as it took the spike's): the 15-20 s figure below tells
  // a leftover of the spike.
  constexpr double holds_ms = 5000;
  double peak = 0, back_at = -1;
  for (std::size_t i = 0; i < after.size(); ++i) {
    peak = std::max(peak, after[i].second);
    bool stays = i + 2 < after.size() && after[i].second - steady <= 15;
    for (std::size_t j = i; j + 2 < after.size() && after[j].first - after[i].first < holds_ms && stays; ++j)
      stays = median({after[j].second, after[j + 1].second, after[j + 2].second}) - steady <= 15;
    if (stays && back_at < 0) back_at = after[i].first;
  }
  std::vector<double> last;
  for (const auto& [made, d] : after)
    if (made >= 15000) last.push_back(d);
  const double settled = median(last);
  std::printf(
      "spike %d ms: mouth to ear beyond the jitter buffer's delay %.0f ms before, %.0f ms at most after, %.0f ms "
      "15-20 s after; within 15 ms again %.1f s after the spike (mouth to ear %.0f ms before, %.0f ms 15-20 s "
      "after, the jitter buffer's delay %d then %d ms)\n",
      spike_ms, steady, peak, settled, back_at / 1000, steady + jitter_before, settled + jitter.now_ms(), jitter_before,
      jitter.now_ms());
  // Each click's delay, to tell a leftover of the spike from steps the load made before it too.
  if (settled - steady >= 25 || back_at < 0 || back_at >= 15000) {
    std::string each = "before:";
    for (double d : before) each += " " + std::to_string(int(std::lround(d)));
    each += "; after (s:ms):";
    for (const auto& [made, d] : after) {
      char one[24];
      std::snprintf(one, sizeof one, " %.1f:%.0f", made / 1000, d);
      each += one;
    }
    each += "; the caller's source queue at each click (ms):";
    for (double q : queued) each += " " + std::to_string(int(std::lround(q)));
    std::printf("%s\n", each.c_str());
  }
  EXPECT_LT(settled - steady, 25) << "the spike's delay stayed in the playout";
  EXPECT_GE(back_at, 0);
  EXPECT_LT(back_at, 15000);
}

INSTANTIATE_TEST_SUITE_P(Spikes, RoomPlayoutSpike, testing::Values(60, 120),
                         [](const testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "ms"; });

// --- the first words after a join

// A caller's tone at our speakers from where it starts: its first loud sample after 30 ms of
// quiet, and how whole the first 300 ms from there are against the tone as it plays later on. A sine obeys x[n] = 2
// cos(w) x[n-1] - x[n-2]; what is left of that is the codec's noise, and a gap, a skip or a jump stands far out of it.
struct Onset {
  double at = 0;                   // wall clock, ms
  std::size_t first = 0;           // the index of its first loud sample
  double steady_rms = 0;           // 0.7-1.2 s after the start
  double steady_rough = 0;         // the median residual there, per 2.5 ms
  std::vector<double> rms, rough;  // per 10 ms over the first 300 ms
  int broken = 0;                  // of those windows, falling, too loud or too rough
};

// `silent_before`: nothing played before the tape starts (no call yet), so it is armed from its start.
std::optional<Onset> tone_onset(const SpeakerTape::Stretch& tape, double hz, bool silent_before) {
  const std::size_t quiet = std::size_t(0.030 * SpeakerTape::rate);
  // Armed by the quiet, kept through the faint start of a tone rising.
  std::size_t run = 0, start = 0;
  bool found = false, armed = silent_before;
  for (std::size_t i = 0; i < tape.samples.size() && !found; ++i) {
    const float level = std::abs(tape.samples[i]);
    if (level > 0.05) {
      found = armed;
      start = i;
      armed = false;
    }
    run = level < 0.01 ? run + 1 : 0;
    armed = armed || run >= quiet;
  }
  const std::size_t window = std::size_t(0.010 * SpeakerTape::rate);
  if (!found || start + std::size_t(1.2 * SpeakerTape::rate) > tape.samples.size()) return std::nullopt;
  const double c = 2 * std::cos(2 * M_PI * hz / SpeakerTape::rate);
  auto rms_of = [&](std::size_t from, std::size_t n) {
    double sum = 0;
    for (std::size_t i = from; i < from + n; ++i) sum += double(tape.samples[i]) * tape.samples[i];
    return std::sqrt(sum / double(n));
  };
  auto rough_of = [&](std::size_t from, std::size_t n) {
    double most = 0;
    for (std::size_t i = std::max<std::size_t>(from, 2); i < from + n; ++i)
      most = std::max(most, std::abs(tape.samples[i] - c * tape.samples[i - 1] + tape.samples[i - 2]));
    return most;
  };
  Onset onset;
  onset.at = tape.at(start);
  onset.first = start;
  const std::size_t steady = start + std::size_t(0.7 * SpeakerTape::rate);
  onset.steady_rms = rms_of(steady, std::size_t(0.5 * SpeakerTape::rate));
  std::vector<double> steady_rough;
  for (std::size_t w = steady; w + window <= steady + std::size_t(0.5 * SpeakerTape::rate); w += window / 4)
    steady_rough.push_back(rough_of(w, window / 4));
  onset.steady_rough = median(steady_rough);
  // The first window starts at the tone's first loud sample, so leave out the rise into it.
  // The caller's own start rises over some 100 ms; a gap or a skip falls from what came before.
  double loudest = 0;
  for (std::size_t w = start + window; w + window <= start + 31 * window; w += window) {
    onset.rms.push_back(rms_of(w, window));
    onset.rough.push_back(rough_of(w, window));
    loudest = std::max(loudest, onset.rms.back());
    if (onset.rms.back() < 0.6 * loudest || onset.rms.back() > 1.5 * onset.steady_rms ||
        onset.rough.back() > 3 * onset.steady_rough + 0.03)
      ++onset.broken;
  }
  return onset;
}

// The caller speaks before the agent joins; at the agent's first join and at a full rejoin (a
// new pipeline and speakers each time) the tone's first 300 ms must be heard whole. An idle sound
// server plays a new stream only after what it rendered before, up to a second or two, so the
// device starts late; the first words wait for it and play whole, a little later.
TEST_F(RoomPlayout, TheCallersFirstWordsArePlayedWholeAtAJoinAndARejoin) {
  Peer caller;
  peer_command(caller, {{"cmd", "join"}, {"url", server->url()}, {"token", server->token("sip_1", "first-words")}});
  peer_command(caller, {{"cmd", "publish_sine"}, {"hz", 600}});
  auto device = room::AudioDevice::open();
  ASSERT_TRUE(device) << device.error().message;
  room::RoomOptions options;
  options.speakers = *device;
  SpeakerTape tape;
  UnderflowCount underflows;

  enum class Heard { whole, broken, lost };
  // What the speakers played of the tone from `from` on; lost when the capture itself dropped
  // samples in the part measured, or when a broken start came with the device running dry (a
  // busy machine), which says nothing of the join: a fault of the join breaks every try.
  auto first_words = [&](const char* what, double from, bool silent_before) {
    const int underflows_before = underflows.count();
    std::optional<Onset> onset;
    loop.spin_until([&] { return bool(onset = tone_onset(tape.arrived_since(from), 600, silent_before)); }, 20s);
    const auto heard = tape.arrived_since(from);
    if (!onset) {
      float peak = 0;
      for (float v : heard.samples) peak = std::max(peak, std::abs(v));
      if (std::FILE* f = std::fopen((output_dir() / "first-words.f32").c_str(), "wb")) {
        std::fwrite(heard.samples.data(), sizeof(float), heard.samples.size(), f);
        std::fclose(f);
      }
      ADD_FAILURE() << what << ": the caller's tone never started: " << heard.samples.size() << " samples from "
                    << heard.start - from << " ms after the join, peak " << peak;
      return Heard::broken;
    }
    if (heard.lost_within(onset->first, onset->first + std::size_t(0.310 * SpeakerTape::rate))) {
      std::printf("%s: the capture lost samples in the first 300 ms; measured again\n", what);
      return Heard::lost;
    }
    std::string windows;
    for (std::size_t i = 0; i < onset->rms.size(); ++i) {
      char one[48];
      std::snprintf(one, sizeof one, " %.2f/%.3f", onset->rms[i] / onset->steady_rms, onset->rough[i]);
      windows += one;
    }
    std::printf(
        "%s: tone heard %.0f ms after the join began; first 300 ms in 10 ms windows, level against the "
        "steady tone / roughness (steady %.3f):%s; %d of 30 broken\n",
        what, onset->at - from, onset->steady_rough, windows.c_str(), onset->broken);
    if (onset->broken == 0) return Heard::whole;
    if (underflows.count() > underflows_before) {
      std::printf("%s: the speakers' device ran dry meanwhile; measured again\n", what);
      return Heard::lost;
    }
    return Heard::broken;
  };
  constexpr int tries = 4;

  std::unique_ptr<ClientRoom> client;
  Heard first = Heard::lost;
  for (int i = 0; i < tries && first == Heard::lost; ++i) {
    if (client) client->close();
    const double joining = epoch_ms();
    client = join_room(loop, *server, "agent", "first-words", options);
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->wait<room::TrackSubscribed>(15s));
    first = first_words("first join", joining, true);
  }
  EXPECT_EQ(first, Heard::whole) << "the first 300 ms at the first join are not whole";

  Heard again = Heard::lost;
  for (int i = 0; i < tries && again == Heard::lost; ++i) {
    // Removed at once, so the resume is refused and the room joins again in full.
    const double rejoining = epoch_ms();
    server->control("POST", "/rooms/first-words/participants/agent/drop", {{"resume", false}});
    ASSERT_TRUE(client->wait<room::Reconnecting>(10s));
    ASSERT_TRUE(client->wait<room::Reconnected>(20s));
    again = first_words("full rejoin", rejoining, false);
  }
  EXPECT_EQ(again, Heard::whole) << "the first 300 ms after a full rejoin are not whole";
}

}  // namespace
}  // namespace talvenne::test
