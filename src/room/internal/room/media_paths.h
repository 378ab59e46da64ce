// What the path watch (transport_paths.cpp) keeps of a session: the packets from the server on
// each connection, whether each live one has gone quiet, and what tells that a path should be
// carrying packets.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "base/clock.h"
#include "room/path_watch.h"

namespace talvenne::room {

struct MediaPaths {
  std::optional<ArrivalCounter> subscriber_arrivals;
  std::optional<ArrivalCounter> publisher_arrivals;
  StallWatch subscriber_watch{std::chrono::milliseconds(0)};
  StallWatch publisher_watch{std::chrono::milliseconds(0)};
  // While resuming: from when the publisher must be heard again (the subscriber being heard).
  std::optional<Clock::steady_time> publisher_due_from;
  // While resuming after a stall: since when the paths are waited for, and the packets both had
  // brought by then.
  Clock::steady_time waited_from{};
  std::uint64_t arrivals_at_wait = 0;
  std::uint64_t subscriber_at_wait = 0;
  // The resume ended as nothing came back on its restarted paths: the next one goes at once.
  bool restart_again = false;
  // The server asked for a resume (a leave with RESUME): it failed a media path.
  bool server_failed_media = false;
  // The m-lines whose audio has arrived (a server reports on those from then on).
  std::set<std::string> heard_mids;
  // Buffers our microphone has sent, and when the count last moved: the server reports on our
  // audio only while it comes.
  std::shared_ptr<std::atomic<std::uint64_t>> mic_sent = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::uint64_t mic_sent_seen = 0;
  Clock::steady_time mic_sent_at{};
  // A stall noticed while connected, reported as reconnecting: the connections are kept, their
  // ICE still checking, to come back with the network.
  bool stall_reported = false;
  // When a subscriber that brings no audio was last probed.
  Clock::steady_time probed_at{};

  // Either path has gone quiet.
  bool quiet() const { return subscriber_watch.quiet() || publisher_watch.quiet(); }
};

}  // namespace talvenne::room
