// The desk run against the engine stand-in: a signed-in engine client, rooms of the test's own,
// and what the run asked and showed since a mark.
#pragma once

#include <gtest/gtest.h>

#include "desk_harness.h"
#include "engine_stand_in.h"
#include "engine_test_support.h"

namespace talvenne::desk::test {

using Strings = std::vector<std::string>;
using Json = nlohmann::json;

inline std::string ring(const std::string& call_id) {
  return R"({"type":"ring","callId":")" + call_id + R"(","from":"+447700900123","department":"Sales"})";
}
inline std::string for_call(const std::string& type, const std::string& call_id) {
  return R"({"type":")" + type + R"(","callId":")" + call_id + R"("})";
}

enum class Before { Idle, Ringing, InCall };

class DeskAgainstEngine : public testing::Test {
 public:
  talvenne::test::EngineStandIn engine;
  engine::testing::SignedIn signed_in = engine::testing::sign_in(engine);
  std::unique_ptr<DeskRun> run;
  std::size_t seen_requests = 0;
  std::size_t seen_posts = 0;
  std::size_t seen_notes = 0;

  void SetUp() override {
    run = std::make_unique<DeskRun>(make_engine_port(signed_in.client));
    run->start();
    ASSERT_TRUE(run->rooms->last("lobby"));
    mark();
  }

  // Brings the desk to a state: nothing, call-1 ringing, or call-1 accepted.
  void bring(Before before) {
    if (before == Before::Idle) return mark();
    signal(ring("call-1"));
    if (before == Before::InCall) run->command(Accept{});
    mark();
  }
  void mark() {
    seen_requests = requests_all().size();
    seen_posts = run->window->posts.size();
    seen_notes = run->notes().size();
  }
  void signal(const std::string& json, std::optional<std::string> sender = std::nullopt) {
    run->lobby().signal(json, std::move(sender));
    run->settle();
  }

  // "METHOD path body" of every bearer request the desk sent.
  Strings requests_all() const {
    Strings out;
    for (const auto& r : engine.requests()) {
      if (r.path == "/v1/agent/pair" || r.path == "/v1/agent/token") continue;
      out.push_back(r.method + " " + r.path + (r.body.empty() ? "" : " " + r.body));
    }
    return out;
  }
  Strings new_requests() const {
    auto all = requests_all();
    return Strings(all.begin() + static_cast<long>(seen_requests), all.end());
  }
  Strings new_posts() const {
    return Strings(run->window->posts.begin() + static_cast<long>(seen_posts), run->window->posts.end());
  }
  Strings new_notes() const {
    auto all = run->notes();
    return Strings(all.begin() + static_cast<long>(seen_notes), all.end());
  }
  // The new posts without the notes and headers, which other checks look at.
  Strings new_screen_posts() const {
    Strings out;
    for (auto& p : new_posts())
      if (!p.starts_with("notes ") && !p.starts_with("header ") && !p.starts_with("connected ")) out.push_back(p);
    return out;
  }
  void script(const std::string& method, const std::string& path, int status, Json answer) {
    engine.script({{"method", method}, {"path", path}, {"status", status}, {"json", std::move(answer)}});
  }
};

}  // namespace talvenne::desk::test
