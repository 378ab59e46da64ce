// What a peer connection gathers before any media server answers (its own candidates), and how
// the playout lets go of a caller's stream that ended.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "room/media_runtime.h"
#include "room/peer_connection.h"
#include "room/playout.h"
#include "test_support.h"

namespace talvenne::room {
namespace {

using namespace std::chrono_literals;

// Runs the connection's callbacks on the test thread, as the room's strand would.
struct Inbox {
  std::mutex mutex;
  std::deque<std::function<void()>> queue;
  Post post() {
    return [this](std::function<void()> f) {
      std::lock_guard lock(mutex);
      queue.push_back(std::move(f));
    };
  }
  void run() {
    for (;;) {
      std::function<void()> f;
      {
        std::lock_guard lock(mutex);
        if (queue.empty()) return;
        f = std::move(queue.front());
        queue.pop_front();
      }
      f();
    }
  }
};

// The host candidates of an offer, once gathering has completed.
std::vector<std::string> gathered(bool loopback) {
  ensure_media_engine();
  GstElement* pipeline = gst_pipeline_new(nullptr);
  Inbox inbox;
  std::vector<std::string> candidates;
  PeerConnection::Callbacks callbacks;
  callbacks.ice_candidate = [&](IceCandidate c) { candidates.push_back(c.candidate); };
  IceSettings ice;
  ice.loopback = loopback;
  auto pc = PeerConnection::create(pipeline, "publisher", ice, nullptr, inbox.post(), callbacks);
  EXPECT_TRUE(pc.ok());
  if (!pc.ok()) return {};
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  (*pc)->create_data_channel("_reliable", true, std::nullopt);
  bool offered = false;
  (*pc)->offer([&](Result<std::string, RoomError> sdp) { offered = sdp.ok(); });
  const auto end = std::chrono::steady_clock::now() + 10s;
  GstWebRTCICEGatheringState state = GST_WEBRTC_ICE_GATHERING_STATE_NEW;
  while (std::chrono::steady_clock::now() < end) {
    inbox.run();
    g_object_get((*pc)->element(), "ice-gathering-state", &state, nullptr);
    if (offered && state == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE) break;
    std::this_thread::sleep_for(5ms);
  }
  inbox.run();
  EXPECT_TRUE(offered);
  EXPECT_EQ(state, GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  pc->reset();
  gst_object_unref(pipeline);
  return candidates;
}

// The addresses of "candidate:<foundation> <component> <transport> <priority> <address> …".
std::set<std::string> addresses(const std::vector<std::string>& candidates) {
  std::set<std::string> out;
  for (const auto& c : candidates) {
    std::istringstream words(c);
    std::string word;
    for (int i = 0; i < 5 && words >> word; ++i) {
    }
    out.insert(word);
  }
  return out;
}

TEST(PeerConnection, LoopbackCandidatesOnlyForAMediaServerOnThisMachine) {
  const auto usual = addresses(gathered(false));
  const auto local = addresses(gathered(true));
  EXPECT_FALSE(usual.count("127.0.0.1"));
  EXPECT_TRUE(local.count("127.0.0.1"));
  // On top of the other interfaces, not instead of them.
  for (const auto& address : usual) EXPECT_TRUE(local.count(address)) << address;
}

// No call asks a home router for a mapped port (libnice would try by default, and warn in every
// call where no router answers), whether the media server is on this machine or not.
TEST(PeerConnection, AsksNoRouterForAPort) {
  ensure_media_engine();
  for (const bool loopback : {false, true}) {
    SCOPED_TRACE(loopback);
    GstElement* pipeline = gst_pipeline_new(nullptr);
    Inbox inbox;
    IceSettings ice;
    ice.loopback = loopback;
    auto pc = PeerConnection::create(pipeline, "subscriber", ice, nullptr, inbox.post(), {});
    ASSERT_TRUE(pc.ok());
    GstRef<GstObject> agent_holder;
    g_object_get((*pc)->element(), "ice-agent", agent_holder.out(), nullptr);
    ASSERT_TRUE(agent_holder);
    GObject* agent = nullptr;
    g_object_get(agent_holder.get(), "agent", &agent, nullptr);
    ASSERT_TRUE(agent) << "the ICE agent is not libnice's";
    gboolean upnp = TRUE;
    g_object_get(agent, "upnp", &upnp, nullptr);
    EXPECT_FALSE(upnp);
    g_object_unref(agent);
    pc->reset();
    gst_object_unref(pipeline);
  }
}

// The first element inside `bin` whose name starts with `prefix` (a new reference), or null.
GstElement* element_in(GstElement* bin, const std::string& prefix) {
  GstIterator* it = gst_bin_iterate_recurse(GST_BIN(bin));
  GValue item = G_VALUE_INIT;
  GstElement* found = nullptr;
  while (!found && gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
    auto* element = GST_ELEMENT(g_value_get_object(&item));
    if (std::string(GST_OBJECT_NAME(element)).rfind(prefix, 0) == 0) found = GST_ELEMENT(gst_object_ref(element));
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(it);
  return found;
}

// A caller's stream that ends just as the call's pipeline stops (the caller hung up): the
// decoder branch goes on its own while the pipeline changes state. The pipeline must not bring
// the branch back up once it went to NULL: dropped there, its queue's thread would run on in
// freed memory. The two meet in a narrow window, so the race is run a number of times.
TEST(Playout, AStreamThatEndsAsTheCallStopsIsLeftStopped) {
  ensure_media_engine();
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    GstElement* pipeline = gst_pipeline_new(nullptr);
    auto playout = std::make_shared<Playout>(pipeline, "fakesink sync=false", 20ms);
    GstElement* caller = gst_parse_bin_from_description(
        "audiotestsrc is-live=true ! audioconvert ! opusenc ! rtpopuspay ! "
        "capsfilter caps=application/x-rtp,media=audio,encoding-name=OPUS,clock-rate=48000,payload=96",
        TRUE, nullptr);
    ASSERT_TRUE(caller);
    gst_bin_add(GST_BIN(pipeline), caller);
    GstPad* out = gst_element_get_static_pad(caller, "src");
    ASSERT_TRUE(playout->link(out));
    GstPad* in = gst_pad_get_peer(out);
    GstElement* branch = gst_pad_get_parent_element(in);
    ASSERT_TRUE(branch);
    // What the branch decodes has reached its end, and so has its end of stream.
    std::atomic<bool> playing = false, ended = false;
    GstElement* last = element_in(branch, "audioresample");
    ASSERT_TRUE(last);
    GstPad* last_out = gst_element_get_static_pad(last, "src");
    struct Seen {
      std::atomic<bool>* playing;
      std::atomic<bool>* ended;
    } seen{&playing, &ended};
    gst_pad_add_probe(
        last_out, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
        [](GstPad*, GstPadProbeInfo* info, gpointer data) {
          auto* seen = static_cast<Seen*>(data);
          if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER)
            *seen->playing = true;
          else if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_EOS)
            *seen->ended = true;
          return GST_PAD_PROBE_OK;
        },
        &seen, nullptr);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    auto until = [](const std::function<bool()>& done) {
      const auto end = std::chrono::steady_clock::now() + 10s * talvenne::test::real_time_stretch;
      while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
      return done();
    };
    ASSERT_TRUE(until([&] { return playing.load(); }));

    // The stream ends, and the call stops as its end of stream leaves the branch.
    gst_pad_send_event(in, gst_event_new_eos());
    ASSERT_TRUE(until([&] { return ended.load(); }));
    gst_element_set_state(pipeline, GST_STATE_NULL);
    EXPECT_TRUE(until([&] { return GST_OBJECT_PARENT(branch) == nullptr; })) << "the ended branch stayed";
    GstState state = GST_STATE_VOID_PENDING;
    gst_element_get_state(branch, &state, nullptr, 0);
    EXPECT_EQ(state, GST_STATE_NULL) << "the ended branch was brought back up";

    gst_element_set_state(branch, GST_STATE_NULL);
    gst_object_unref(last_out);
    gst_object_unref(last);
    gst_object_unref(branch);
    gst_object_unref(in);
    gst_object_unref(out);
    playout.reset();
    gst_object_unref(pipeline);
  }
}

}  // namespace
}  // namespace talvenne::room
