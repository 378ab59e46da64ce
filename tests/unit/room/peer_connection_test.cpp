// What a peer connection gathers before any media server answers: its own candidates.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "room/media_runtime.h"
#include "room/peer_connection.h"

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

}  // namespace
}  // namespace talvenne::room
