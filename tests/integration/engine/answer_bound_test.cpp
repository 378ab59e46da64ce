// Engine answers have a size bound: the largest desk view an engine sends fits many times over;
// an answer past it fails as unreadable, its connection is closed, and it takes no memory with it.
// This binary counts every C++ allocation to show that.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <new>
#include <thread>

#include "auth/device_key.h"
#include "engine_test_support.h"
#include "platform/heap.h"
#include "raw_server.h"
#include "test_support.h"

namespace {

std::atomic<std::size_t> live_bytes{0};
std::atomic<std::size_t> peak_bytes{0};

}  // namespace

void* operator new(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (!block) throw std::bad_alloc();
  const std::size_t now = live_bytes += malloc_usable_size(block);
  std::size_t peak = peak_bytes.load();
  while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
  }
  return block;
}
void operator delete(void* block) noexcept {
  if (!block) return;
  live_bytes -= malloc_usable_size(block);
  std::free(block);
}
void operator delete(void* block, std::size_t) noexcept { operator delete(block); }

namespace talvenne::engine {
namespace {

using test::run_coroutine;
using namespace std::chrono_literals;

// AddressSanitizer holds freed memory back a while to catch its later use.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool freed_memory_held = true;
#else
constexpr bool freed_memory_held = false;
#endif

// The resident memory of this process, as the system counts it.
std::size_t resident_bytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6)) * 1024;
  return 0;
}

// Answers each request on its connection with a body of `size` bytes, announced by its length or
// sent in chunks, and tells whether the client closed the connection before the body was through.
class FloodServer {
 public:
  FloodServer(std::size_t size, bool chunked) : size_(size), chunked_(chunked) {
    thread_ = std::thread([this] { serve(); });
  }
  ~FloodServer() {
    stopping_ = true;
    thread_.join();
  }
  FloodServer(const FloodServer&) = delete;
  FloodServer& operator=(const FloodServer&) = delete;

  std::string url() const { return listener_.url(""); }
  bool closed_early() const { return closed_early_; }
  std::size_t sent() const { return sent_; }

 private:
  // Waits for `events` on `fd`; false once the server stops.
  bool wait_for(int fd, short events) const {
    while (!stopping_) {
      pollfd p{fd, events, 0};
      if (poll(&p, 1, 20) > 0) return true;
    }
    return false;
  }
  // Sends it all; false when the client has closed the connection (or the server stops).
  bool send_all(int fd, std::string_view data) {
    while (!data.empty()) {
      if (!wait_for(fd, POLLOUT)) return false;
      const ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(n));
      sent_ += static_cast<std::size_t>(n);
    }
    return true;
  }
  void answer(int fd) {
    std::string head;
    char chunk[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      if (!wait_for(fd, POLLIN)) return;
      const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) return;
      head.append(chunk, static_cast<std::size_t>(n));
    }
    std::string text = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
    text += chunked_ ? "Transfer-Encoding: chunked\r\n\r\n" : "Content-Length: " + std::to_string(size_) + "\r\n\r\n";
    if (!send_all(fd, text)) return;
    // Nothing is allocated from here on: what the test counts is the client's.
    for (std::size_t left = size_; left > 0;) {
      const std::size_t n = std::min(left, piece_.size() - 2);
      char size_line[24];
      const int length = std::snprintf(size_line, sizeof size_line, "%zx\r\n", n);
      const bool sent = (!chunked_ || send_all(fd, std::string_view(size_line, static_cast<std::size_t>(length)))) &&
                        send_all(fd, std::string_view(piece_).substr(0, n)) &&
                        (!chunked_ || send_all(fd, std::string_view(piece_).substr(n)));
      if (!sent) {
        closed_early_ = !stopping_;
        return;
      }
      left -= n;
    }
    if (chunked_) send_all(fd, "0\r\n\r\n");
  }
  void serve() {
    while (wait_for(listener_.fd(), POLLIN)) {
      const int fd = accept(listener_.fd(), nullptr, nullptr);
      if (fd < 0) continue;
      answer(fd);
      close(fd);
    }
  }

  testing::LoopbackListener listener_{4};
  std::size_t size_;
  bool chunked_;
  const std::string piece_ = std::string(64 * 1024, 'x') + "\r\n";  // a chunk's data and its end
  std::atomic<bool> stopping_{false};
  std::atomic<bool> closed_early_{false};
  std::atomic<std::size_t> sent_{0};
  std::thread thread_;
};

// The desk view of a large business: 200 departments of 50 waiting callers, each with a team of 50,
// ten lines and 50 recent calls, every text at a generous length.
nlohmann::json large_desk_view() {
  const std::string stamp = "2026-12-18T04:25:24.123Z";
  const auto text = [](std::string_view stem, std::size_t n, std::size_t length) {
    std::string out = std::string(stem) + "-" + std::to_string(n) + " ";
    while (out.size() < length) out += "Ångström Müller-Łukasiewicz ";
    // Cut where a character begins.
    while ((static_cast<unsigned char>(out[length]) & 0xC0) == 0x80) --length;
    return out.substr(0, length);
  };
  nlohmann::json lines = nlohmann::json::array();
  for (std::size_t i = 0; i < 10; ++i)
    lines.push_back(
        {{"id", text("line", i, 36)}, {"e164", "+44207123456" + std::to_string(i)}, {"label", text("L", i, 40)}});
  nlohmann::json departments = nlohmann::json::array();
  for (std::size_t d = 0; d < 200; ++d) {
    nlohmann::json callers = nlohmann::json::array(), team = nlohmann::json::array();
    for (std::size_t c = 0; c < 50; ++c) {
      callers.push_back({{"callId", text("call", d * 50 + c, 36)},
                         {"position", c + 1},
                         {"from", "+4477009" + std::to_string(10000 + d * 50 + c)},
                         {"name", text("caller", c, 60)},
                         {"since", stamp}});
      team.push_back({{"ref", text("mate", d * 50 + c, 36)},
                      {"name", text("mate", c, 60)},
                      {"status", "AVAILABLE"},
                      {"online", true}});
    }
    departments.push_back({{"id", text("dep", d, 36)},
                           {"name", text("department", d, 60)},
                           {"waiting", 50},
                           {"oldestSince", stamp},
                           {"callers", std::move(callers)},
                           {"team", std::move(team)}});
  }
  nlohmann::json recent = nlohmann::json::array();
  for (std::size_t r = 0; r < 50; ++r)
    recent.push_back({{"callId", text("call", r, 36)},
                      {"direction", "INBOUND"},
                      {"number", "+447700900999"},
                      {"name", text("caller", r, 60)},
                      {"at", stamp},
                      {"seconds", 312},
                      {"result", "ANSWERED"}});
  return {{"success", true},
          {"data",
           {{"agent", {{"name", text("agent", 0, 60)}, {"status", "AVAILABLE"}, {"online", true}}},
            {"business", text("business", 0, 60)},
            {"privacy", {{"allowDecline", true}, {"allowCallBack", true}, {"allowDialPad", true}}},
            {"lines", std::move(lines)},
            {"departments", std::move(departments)},
            {"today", {{"answered", 4}, {"missed", 1}, {"declined", 0}, {"talkSec", 1260}}},
            {"recent", std::move(recent)}}}};
}

TEST(AnswerBound, TheDeskViewOfALargeBusinessFitsManyTimesOver) {
  const auto view = large_desk_view();
  const std::size_t size = view.dump().size();
  const std::size_t limit = http::HttpClient::Options{}.answer_limit;
  std::cout << "a desk view of 200 departments of 50 callers (teams of 50): " << size << " bytes; the bound " << limit
            << " bytes (" << static_cast<double>(limit) / static_cast<double>(size) << " times)\n";
  EXPECT_GE(limit, 8 * size);
  test::EngineStandIn engine;
  auto signed_in = testing::sign_in(engine);
  engine.script({{"path", "/v1/agent/me"}, {"json", view}});
  auto desk = run_coroutine(get_desk_view(*signed_in.client));
  ASSERT_TRUE(desk.ok()) << desk.error().joined();
  ASSERT_EQ(desk->departments.size(), 200u);
  EXPECT_EQ(desk->departments.back().callers.size(), 50u);
}

TEST(AnswerBound, AnAnswerPastTheBoundIsUnreadableItsConnectionClosedAndItsMemoryBack) {
  // The heap as the program sets it up: large blocks go back to the system when freed.
  platform::limit_heap_spread();
  const std::size_t limit = http::HttpClient::Options{}.answer_limit;
  test::EngineStandIn engine;
  auto signed_in = testing::sign_in(engine);
  const auto key = auth::decode_device_key(signed_in.credentials);
  ASSERT_TRUE(key.ok());
  struct Case {
    const char* name;
    bool chunked;
    bool pairing;
  };
  const Case table[] = {
      {"desk view, its length announced", false, false},
      {"desk view in chunks", true, false},
      {"pairing answer in chunks", true, true},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.name);
    FloodServer server(6 * limit, c.chunked);
    auto credentials = signed_in.credentials;
    credentials.engine_url = server.url();
    auto client = new_engine_client(
        signed_in.http, auth::TokenState::after_pairing(credentials, {"dev-1", "PERSONAL", "at-1", 900, "rt"}),
        signed_in.vault);
    const std::size_t before = live_bytes, resident_before = resident_bytes();
    peak_bytes = before;
    std::optional<AppError> error;
    if (c.pairing) {
      auto paired = run_coroutine(pair_device(*signed_in.http, server.url(), "123456", "Talvenne on test", *key));
      ASSERT_FALSE(paired.ok());
      error = paired.error();
      EXPECT_EQ(error->kind(), ErrorKind::UnreadableTokenAnswer);
    } else {
      auto desk = run_coroutine(get_desk_view(*client));
      ASSERT_FALSE(desk.ok());
      error = desk.error();
      EXPECT_EQ(error->kind(), ErrorKind::UnreadableAnswer);
      EXPECT_EQ(error->text().rfind("/v1/agent/me: HTTP 200 OK, unreadable answer (", 0), 0u) << error->text();
    }
    EXPECT_NE(error->joined().find("the answer is larger than " + std::to_string(limit) + " bytes"), std::string::npos)
        << error->joined();
    error.reset();
    const std::size_t peak = peak_bytes - before, after = live_bytes, resident_after = resident_bytes();
    const auto more = [](std::size_t now, std::size_t then) {
      return static_cast<long long>(now) - static_cast<long long>(then);
    };
    std::cout << c.name << ": " << server.sent() << " bytes sent of " << 6 * limit << "; at most " << peak
              << " bytes more allocated at once, " << more(after, before) << " after; resident "
              << more(resident_after, resident_before) << " bytes more after\n";
    // The body and its copy while it grows stay under twice the bound, never the whole answer;
    // after the refusal what it held is given back, to the system too.
    EXPECT_LT(peak, 2 * limit + (1u << 20));
    EXPECT_LT(after, before + 64 * 1024);
    if (!freed_memory_held) {
      EXPECT_LT(more(resident_after, resident_before), 4 << 20);
    }
    const auto until = std::chrono::steady_clock::now() + 20s * talvenne::test::real_time_stretch;
    while (!server.closed_early() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(server.closed_early()) << "the client closed the connection";
    EXPECT_LT(server.sent(), 6 * limit);
  }
}

}  // namespace
}  // namespace talvenne::engine
