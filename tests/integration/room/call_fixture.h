// A call for the room client's media tests: the agent with its microphone published (the test
// run's sound server gives a 440 Hz sine) and a reference caller, and what each side hears.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "room_fixture.h"
#include "test_support.h"

namespace talvenne::test {

class CallFixture : public ::testing::Test {
 protected:
  // Each suite starts its own stand-in in SetUpTestSuite and stops it in TearDownTestSuite.
  inline static MediaServer* server = nullptr;
  Loop loop;

  // The agent in `room` with its microphone published, and the reference caller.
  struct Call {
    std::unique_ptr<ClientRoom> client;
    std::shared_ptr<room::LocalAudioTrack> mic;
    std::shared_ptr<room::AudioDevice> device;
    std::unique_ptr<Peer> peer;
  };
  Call start_call(const std::string& room_name, room::RoomOptions options = {}) {
    Call call;
    auto device = room::AudioDevice::open();
    if (!device) {
      ADD_FAILURE() << device.error().message;
      return call;
    }
    call.device = *device;
    options.speakers = call.device;
    call.client = join_room(loop, *server, "agent", room_name, options);
    if (!call.client) return call;
    call.mic = room::create_local_audio_track("microphone", call.device);
    auto published = loop.run(call.client->room().publish_track(call.mic, room::TrackSource::Microphone));
    EXPECT_TRUE(published) << published.error().message;
    call.peer = std::make_unique<Peer>();
    auto token = server->token("sip_1", room_name);
    peer_command(*call.peer, {{"cmd", "join"}, {"url", server->url()}, {"token", token}});
    return call;
  }

  Json peer_command(Peer& peer, Json command) {
    return while_spinning(loop, [&] { return peer.command(command); });
  }
  std::optional<Json> peer_event(Peer& peer, const std::string& name) {
    return while_spinning(loop, [&] { return peer.wait_event(name); });
  }
  // What the reference participant hears of us for `seconds`.
  std::vector<float> heard(Peer& peer, double seconds) {
    const auto path = (output_dir() / "room-heard.f32").string();
    peer_command(peer, {{"cmd", "record"}, {"seconds", seconds}, {"path", path}});
    return read_samples(path);
  }
  // Audio takes a moment to start and to stop along the way: listens in short takes until one
  // passes `check` (or ten have not), and gives the last take.
  std::vector<float> heard_until(Peer& peer, const std::function<bool(std::span<const float>)>& check) {
    std::vector<float> samples;
    for (int take = 0; take < 10; ++take) {
      samples = heard(peer, 0.8);
      if (check(samples)) break;
    }
    return samples;
  }
  static bool tone_440(std::span<const float> samples) {
    return rms(samples) > 0.02 && std::abs(dominant_frequency(samples, 48000) - 440.0) < 5.0;
  }
  static bool silent(std::span<const float> samples) { return rms(samples) < 0.005; }
  // What our speakers play, in short takes until one is a tone of `hz` (or ten were not).
  std::vector<float> played_tone(double hz) {
    std::vector<float> samples;
    for (int take = 0; take < 10; ++take) {
      samples = capture_speakers(loop, 0.8);
      if (rms(samples) > 0.02 && std::abs(dominant_frequency(samples, 48000) - hz) < 5.0) break;
    }
    return samples;
  }
  // The agent as the server lists it.
  Json agent_in(const std::string& room_name) {
    const Json listed = server->control("GET", "/rooms/" + room_name + "/participants");
    for (const auto& p : listed["participants"])
      if (p["identity"] == "agent") return p;
    return nullptr;
  }
  std::size_t logged(const std::string& room_name, const std::string& type) {
    return server->control("GET", "/rooms/" + room_name + "/log?identity=agent&type=" + type)["entries"].size();
  }
};

}  // namespace talvenne::test
