/*
 * Drives one client room and a child-process participant from a single test thread, and records
 * what the speakers play. The client's coroutines advance only while the loop is being run, so the
 * waits that concern the room turn the loop in short slices. A coroutine moves the room's events
 * into a queue shared with its owner, and the participant's lines are sorted into command answers
 * and kept events. The speaker monitor is the exception to the single thread: its callback runs on
 * GStreamer's streaming thread.
 */
#include "room_fixture.h"

#include "audio_capture.h"

#include <gst/gst.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <boost/asio/detached.hpp>

#include <fstream>

#include "room/media_runtime.h"
#include "test_support.h"

namespace talvenne::test {

namespace asio = boost::asio;

Peer::Peer() : child_({"node", (source_dir() / "tests/peers/room_client_peer.mjs").string()}) {}

// Keeps two outcomes apart: nullopt when no line came, and an empty object for a line that is not
// JSON. The empty object has no "event", so callers file it among the events and go on reading.
std::optional<Json> Peer::read(std::chrono::milliseconds timeout) {
  auto line = child_.read_line(timeout);
  if (!line) return std::nullopt;
  auto value = Json::parse(*line, nullptr, false);
  if (value.is_discarded()) return Json::object();
  return value;
}

Json Peer::command(Json command, std::chrono::milliseconds timeout) {
  // The event name that counts as success for each command. A new command needs an entry here, or
  // `at` below throws std::out_of_range after the command has already been sent.
  static const std::map<std::string, std::string> answers = {{"join", "joined"},
                                                             {"publish_sine", "published"},
                                                             {"record", "recorded"},
                                                             {"send_data", "sent"},
                                                             {"leave", "left"},
                                                             {"click", "clicked"},
                                                             {"listen_clicks", "listening"},
                                                             {"cpu", "cpu"},
                                                             {"listen_sound", "listening"},
                                                             {"join_times", "join_times"},
                                                             {"send_dtmf", "sent"}};
  const std::string cmd = command["cmd"];
  child_.write_line(command.dump());
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The timeout covers the whole exchange, not each line: with 20 s allowed and an unrelated
    // event after 15 s, the answer has 5 s left.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    auto value = left.count() > 0 ? read(left) : std::nullopt;
    if (!value) throw std::runtime_error("peer: no answer to " + cmd);
    const std::string event = value->value("event", "");
    if (event == answers.at(cmd)) return *value;
    if (event == "error") throw std::runtime_error("peer: " + cmd + ": " + value->value("message", ""));
    events_.push_back(*value);
  }
}

std::optional<Json> Peer::wait_event(const std::string& name, std::chrono::milliseconds timeout,
                                     std::function<bool(const Json&)> match) {
  // Taking a match also discards everything kept before it. With a, b, c kept, waiting for b
  // leaves only c, so a later wait for a needs a new one; waits must follow the order in which
  // events come.
  auto take = [&]() -> std::optional<Json> {
    for (auto it = events_.begin(); it != events_.end(); ++it) {
      if (it->value("event", "") == name && (!match || match(*it))) {
        Json value = *it;
        events_.erase(events_.begin(), it + 1);
        return value;
      }
    }
    return std::nullopt;
  };
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (auto found = take()) return found;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    // Giving up takes both an expired deadline and a read that brought nothing, so a line read at
    // the last moment is still checked against the name before the wait ends.
    auto value = read(std::max(left, std::chrono::milliseconds(0)));
    if (value)
      events_.push_back(*value);
    else if (left.count() <= 0)
      return std::nullopt;
  }
}

void Loop::spin(std::chrono::milliseconds time) {
  // An io_context that ran out of work stays stopped, and run_for would then do nothing until it
  // is restarted.
  io_.restart();
  io_.run_for(time);
  // run_for returns at once when there is no work; the room's work comes from other threads.
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

bool Loop::spin_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  // `done` is asked once a round and its answer kept: a condition read from outside (the
  // server's view of a path) may hold on one read and not on the next.
  const auto end = std::chrono::steady_clock::now() + limit;
  // The condition is asked before the deadline is looked at, so it is checked at least once even
  // with a limit of zero, and once more after the last spin.
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    spin(std::chrono::milliseconds(10));
  }
}

namespace {
// The queue and the flag are held by shared_ptr in the coroutine's own frame, so they outlive the
// ClientRoom if the pump is still suspended when it goes. The flag is set only after the last
// event is queued.
asio::awaitable<void> pump(Mailbox<room::RoomEvent> events, std::shared_ptr<std::deque<room::RoomEvent>> queue,
                           std::shared_ptr<bool> ended) {
  while (auto event = co_await events.next()) queue->push_back(std::move(*event));
  *ended = true;
}
}  // namespace

ClientRoom::ClientRoom(Loop& loop, room::Connection connection) : loop_(loop), connection_(std::move(connection)) {
  asio::co_spawn(loop_.io(), pump(connection_.events, events_, ended_), asio::detached);
}

ClientRoom::~ClientRoom() {
  // Closing ends the mailbox, and with it the pump.
  if (connection_.room) close();
  // Gives the pump turns of the loop in which to see the end of the mailbox and finish; it cannot
  // resume by itself.
  loop_.spin(50ms);
}

void ClientRoom::close() {
  loop_.run(connection_.room->close());
  loop_.spin(20ms);
}

// A failed connection is recorded as a test failure without stopping the test, so callers must
// check for nullptr before using the room.
std::unique_ptr<ClientRoom> join_room(Loop& loop, MediaServer& server, const std::string& identity,
                                      const std::string& room, room::RoomOptions options) {
  auto token = server.token(identity, room);
  auto result = loop.run(room::connect(loop.io().get_executor(), server.url(), token, std::move(options)));
  if (!result) {
    ADD_FAILURE() << "connect: " << result.error().message;
    return nullptr;
  }
  return std::make_unique<ClientRoom>(loop, std::move(result).value());
}

// A file that cannot be opened gives an empty vector. Trailing bytes that do not fill a float are
// dropped: 10 bytes give 2 samples.
std::vector<float> read_samples(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> samples(bytes.size() / sizeof(float));
  // An empty recording has no buffer to copy from.
  if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  return samples;
}

namespace {

double epoch_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

SpeakerMonitor::SpeakerMonitor(std::function<void(const Buffer&)> on_buffer) : on_buffer_(std::move(on_buffer)) {
  room::ensure_media_engine();
  // Delivered in 5 ms periods, with room for a busy machine to fall 200 ms behind before any is
  // dropped (and a drop is told).
  pipeline_ = gst_parse_launch(
      "pulsesrc device=speaker.monitor buffer-time=200000 latency-time=5000 ! audioconvert ! "
      "audio/x-raw,format=F32LE,channels=1,rate=48000 ! appsink name=out sync=false emit-signals=true",
      nullptr);
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline_), "out");
  // Connected before the pipeline plays, so the first buffer already reaches the callback.
  g_signal_connect(sink, "new-sample", G_CALLBACK(+[](GstAppSink* sink, gpointer data) {
                     static_cast<SpeakerMonitor*>(data)->on_sample(sink);
                     return GST_FLOW_OK;
                   }),
                   this);
  // gst_bin_get_by_name returned a reference of our own; the pipeline still holds the sink after
  // this.
  gst_object_unref(sink);
  gst_element_set_state(pipeline_, GST_STATE_PLAYING);
}

SpeakerMonitor::~SpeakerMonitor() {
  // Reaching NULL stops the streaming thread, so on_sample cannot run on a monitor whose members
  // are being destroyed.
  gst_element_set_state(pipeline_, GST_STATE_NULL);
  gst_object_unref(pipeline_);
}

void SpeakerMonitor::on_sample(GstAppSink* sink) {
  // Read before the sample is pulled and mapped, so that work does not count into the arrival
  // time.
  const double now = epoch_ms();
  GstSample* sample = gst_app_sink_pull_sample(sink);
  if (!sample) return;
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  const GstSegment* segment = gst_sample_get_segment(sample);
  GstClock* clock = gst_element_get_clock(pipeline_);
  GstMapInfo map;
  if (clock && segment && GST_BUFFER_PTS_IS_VALID(buffer) && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
    // Running time is the scale the pipeline's clock minus its base time uses too, which makes the
    // two values comparable.
    const GstClockTime stamp = gst_segment_to_running_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
    const GstClockTime running = gst_clock_get_time(clock) - gst_element_get_base_time(pipeline_);
    // The first buffer is marked discontinuous too, with nothing lost before it.
    const bool lost = started_ && GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DISCONT);
    started_ = true;
    // The buffer's age on the pipeline's clock is taken off the wall clock: running at 2000 ms
    // with a stamp of 1990 ms means it played 10 ms before `now`. The samples point into the
    // mapped buffer, so the callback must copy what it wants to keep.
    on_buffer_({now - (double(running) - double(stamp)) / 1e6, now, reinterpret_cast<const float*>(map.data),
                map.size / sizeof(float), lost});
    gst_buffer_unmap(buffer, &map);
  }
  if (clock) gst_object_unref(clock);
  gst_sample_unref(sample);
}

// May return somewhat more than asked, as whole pulls are appended, or less when the deadline
// comes first; callers should not count on an exact length.
std::vector<float> capture_speakers(Loop& loop, double seconds) {
  room::ensure_media_engine();
  GError* error = nullptr;
  const std::string description = std::string("pulsesrc device=speaker.monitor ! ") + capture_tail;
  GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
  if (!pipeline) {
    ADD_FAILURE() << (error ? error->message : "no capture pipeline");
    return {};
  }
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  std::vector<float> samples;
  const auto wanted = static_cast<std::size_t>(seconds * capture_rate);
  // Ten seconds on top of the recording's length cover a slow start of the capture: 0.8 s of audio
  // may take up to about 10.8 s.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000)) + 10s;
  while (samples.size() < wanted && std::chrono::steady_clock::now() < end) {
    // Recording happens on the thread that drives the client, so turns of the loop alternate with
    // short pulls to keep the room's coroutines going.
    loop.spin(2ms);
    pull_samples(sink, samples, 10 * GST_MSECOND);
  }
  // GStreamer requires an element to be in NULL before its last reference is dropped.
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(sink);
  gst_object_unref(pipeline);
  return samples;
}

}  // namespace talvenne::test
