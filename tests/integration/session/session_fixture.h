// The session task against the engine and media stand-ins: the real vault of the test run (or one
// of the test's own), a driven clock, and the posts landing on a real window object whose
// properties the test reads. The session runs on a worker thread; the test thread is the UI thread.
#pragma once

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QString>
#include <QVariant>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "auth/vault.h"
#include "engine_stand_in.h"
#include "manual_clock.h"
#include "media_stand_in.h"
#include "platform/credential_store.h"
#include "session/session.h"
#include "test_support.h"
#include "ui/main_window.h"
#include "view/tray_status.h"
#include "window_properties.h"

namespace talvenne::session::test {

using namespace std::chrono_literals;
using Json = nlohmann::json;

// A vault of the test's own: it can refuse to delete its entry.
class StubbornVault final : public platform::CredentialStore {
 public:
  std::optional<std::string> text;
  bool refuse_removal = false;

  Result<std::unique_ptr<platform::CredentialEntry>> open(std::string_view, std::string_view) override {
    return std::unique_ptr<platform::CredentialEntry>(std::make_unique<Entry>(*this));
  }

 private:
  struct Entry final : platform::CredentialEntry {
    explicit Entry(StubbornVault& vault) : vault(vault) {}
    Result<std::string> read() override {
      if (!vault.text) return error_from_static_text("no entry");
      return *vault.text;
    }
    Result<void> write(std::string_view secret) override {
      vault.text = std::string(secret);
      return {};
    }
    Result<void> remove() override {
      if (vault.refuse_removal) return error_from_static_text("the store is locked");
      vault.text.reset();
      return {};
    }
    StubbornVault& vault;
  };
};

class SessionRun : public testing::Test {
 public:
  talvenne::test::EngineStandIn engine;
  std::shared_ptr<talvenne::test::ManualClock> clock = std::make_shared<talvenne::test::ManualClock>();
  ui::MainWindow window;
  Mailbox<desk::Command> commands;
  Mailbox<std::string> codes;
  std::shared_ptr<platform::CredentialStore> vault = platform::system_credential_store();
  // Set: the session gets its first vault answer from a read begun beside it, as start-up does.
  bool vault_read_ahead = false;
  std::atomic<bool> ended{false};

  view::TrayStatusBoard tray_board;

  void SetUp() override {
    auth::delete_credentials(*vault);
    tray_board.start();
  }
  void TearDown() override {
    if (running_) stop();
    guard_.reset();
    io_.stop();
    if (worker_.joinable()) worker_.join();
  }

  // Starts a session task; one already running is ended first (its channels closed).
  void start(std::string url = {}) {
    if (running_) stop();
    if (url.empty()) url = engine.url();
    commands = Mailbox<desk::Command>();
    codes = Mailbox<std::string>();
    ended = false;
    running_ = true;
    SessionInputs in{url,  view::WindowHandle(&window), commands, codes, std::make_shared<http::HttpClient>(), clock,
                     vault};
    if (vault_read_ahead) in.first_vault_read = start_vault_read(io_.get_executor(), vault);
    boost::asio::co_spawn(boost::asio::make_strand(io_), run_session(std::move(in)),
                          [this](std::exception_ptr) { ended = true; });
    if (!worker_.joinable()) worker_ = std::thread([this] { io_.run(); });
  }
  void stop() {
    commands.end();
    codes.end();
    EXPECT_TRUE(until([&] { return ended.load(); }, 10s)) << "the session did not end";
    running_ = false;
  }

  // Runs the UI thread's posts until `done` holds (real time only bounds a wait for the stand-ins).
  bool until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit * talvenne::test::real_time_stretch;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      std::this_thread::sleep_for(2ms);
    }
    QCoreApplication::processEvents();
    return true;
  }
  // Lets whatever is under way settle: the posts and requests of a short burst of work.
  void settle(std::chrono::milliseconds quiet = 300ms) {
    const auto end = std::chrono::steady_clock::now() + quiet;
    while (std::chrono::steady_clock::now() < end) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }

  std::string prop(const char* name) const {
    return talvenne::test::window_value(window, name).toString().toStdString();
  }
  bool flag(const char* name) const { return talvenne::test::window_value(window, name).toBool(); }
  bool screen_is(const std::string& screen) {
    return until([&] { return prop("screen") == screen; });
  }

  std::vector<std::string> requests(const std::string& path) const {
    std::vector<std::string> out;
    for (const auto& r : engine.requests())
      if (r.path == path) out.push_back(r.method + " " + r.body);
    return out;
  }
  std::size_t count(const std::string& method, const std::string& path) const {
    std::size_t n = 0;
    for (const auto& r : engine.requests()) n += r.method == method && r.path == path;
    return n;
  }
  std::string tray_label() const {
    const auto& pending = tray_board.pending();
    return pending ? pending->label : "";
  }
  std::optional<records::Credentials> stored() const { return auth::load_credentials(*vault); }

  // Pairs through the pairing screen with a code the stand-in accepts.
  void pair(const std::string& code = "123456") {
    ASSERT_TRUE(screen_is("pairing"));
    codes.push(code);
    ASSERT_TRUE(until([&] { return stored().has_value(); })) << prop("pairing_error");
  }

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_ = boost::asio::make_work_guard(io_);
  std::thread worker_;
  bool running_ = false;
};

}  // namespace talvenne::session::test

namespace talvenne::session::test {

// A session whose rooms are real: the engine's room grants point at the media stand-in.
class SessionWithRooms : public SessionRun {
 public:
  talvenne::test::MediaStandIn media;

  void SetUp() override {
    SessionRun::SetUp();
    grant("/v1/agent/lobby-token", "lobby-agent-1");
    grant("/v1/agent/station-token", "station-1");
  }
  void grant(const std::string& path, const std::string& room) {
    engine.script({{"method", "POST"},
                   {"path", path},
                   {"times", 1000},
                   {"json",
                    {{"success", true},
                     {"data", {{"url", media.url()}, {"room", room}, {"token", media.token("dev-1", room)}}}}}});
  }
  // Sends a server data packet into the room until `taken` holds (the room may still be joining).
  bool signal_until(const std::string& room, const std::string& json, const std::function<bool()>& taken) {
    for (int i = 0; i < 100; ++i) {
      media.call("POST", "/rooms/" + room + "/data", {{"payload", json}});
      if (until(taken, 200ms)) return true;
    }
    return false;
  }
};

}  // namespace talvenne::session::test
