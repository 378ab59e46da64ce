#include "shell/startup.h"

#include <QApplication>
#include <QQuickWindow>
#include <QString>
#include <QTimer>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "auth/vault_work.h"
#include "autostart/autostart.h"
#include "base/environment.h"
#include "base/log.h"
#include "base/url_text.h"
#include "base/version.h"
#include "instance/deep_link.h"
#include "instance/instance.h"
#include "instance/instance_message.h"
#include "platform/credential_store.h"
#include "platform/heap.h"
#include "ringer/ringer.h"
#include "room/media_runtime.h"
#include "session/session.h"
#include "shell/handlers.h"
#include "shell/preview.h"
#include "shell/tray_menu.h"
#include "ui/main_window.h"
#include "ui/paint_threads.h"
#include "ui_thread/post_to_ui.h"
#include "view/tray_status.h"

// Qt's "emit" keyword would eat Asio's cancellation_signal::emit.
#undef emit

namespace talvenne::shell {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

constexpr auto shutdown_grace = 5s;
// How long a pairing or token refresh still under way after the grace may hold the exit.
constexpr auto vault_work_limit = 45s;
// The latest the work held back for the first frame waits when no frame shows.
constexpr auto deferred_work_limit = 3s;

// The engine URL when VL_ENGINE_URL is not set: a setting of the build.
constexpr const char* default_engine_url = TALVENNE_DEFAULT_ENGINE_URL;

bool has_argument(const std::vector<std::string>& args, std::string_view wanted) {
  for (const auto& arg : args)
    if (arg == wanted) return true;
  return false;
}

int fail(const AppError& error) {
  std::cerr << "Error: " << error.report() << std::endl;
  return 1;
}

int run_self_test() {
  room::ensure_media_engine();
  const int codecs = room::sendable_audio_codec_count();
  if (codecs < 1) return fail(error_from_static_text("no audio codecs"));
  std::printf("self-test ok: %d audio codecs\n", codecs);
  return 0;
}

// The async runtime: an io context driven by a few worker threads. Its work runs on a strand
// each for the session and every room, so more workers than those (with one to spare while the
// session waits on the keyring) only add idle stacks and heap arenas.
constexpr unsigned most_workers = 4;

class Runtime {
 public:
  Runtime() : guard_(asio::make_work_guard(io_)) {
    const unsigned n = std::clamp(std::thread::hardware_concurrency(), 2u, most_workers);
    for (unsigned i = 0; i < n; ++i) workers_.emplace_back([this] { io_.run(); });
  }
  ~Runtime() { stop(); }
  // The workers end; what is queued stays queued until the runtime goes.
  void stop() {
    guard_.reset();
    io_.stop();
    for (auto& w : workers_)
      if (w.joinable()) w.join();
  }
  asio::io_context& io() { return io_; }

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  std::vector<std::thread> workers_;
};

// Knows when the session task has ended. A waiter may also stop at a condition of its own that
// another thread makes true and then wakes it for.
class TaskEnd {
 public:
  void done() {
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }
  // Taking the lock first: a waiter between its check and its wait still hears this.
  void wake() {
    std::lock_guard lock(mutex_);
    changed_.notify_all();
  }
  bool wait_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, deadline, [&] { return ended_; });
    return ended_;
  }
  // Waits for `done` alone, whether the task has ended or not.
  void wait_for(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& done) {
    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, deadline, done);
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool ended_ = false;
};

// Runs `work` once on the UI thread after the first frame that shows a screen, so it does not
// hold up that frame; at the latest `deferred_work_limit` after the event loop starts (a window
// never exposed), and as soon as the loop runs for a window started hidden.
void after_first_screen_frame(ui::MainWindow& window, bool shown, std::function<void()> work) {
  auto pending = std::make_shared<std::function<void()>>(std::move(work));
  // Ends the frame connection and the timer once the work has run, or with the window.
  auto* gate = new QObject(window.window());
  const auto once = [pending, gate] {
    if (!*pending) return;
    const auto run = std::exchange(*pending, nullptr);
    gate->deleteLater();
    run();
  };
  if (!shown) {
    QTimer::singleShot(0, gate, once);
    return;
  }
  // Whether the frame showed a screen is read as the frame is synchronised (on the render thread,
  // where there is one, while the UI thread waits); by the time a queued swap arrives, a screen
  // may have come after a frame without one.
  QQuickWindow* quick = window.window();
  auto screen_synced = std::make_shared<std::atomic<bool>>(false);
  QObject::connect(
      quick, &QQuickWindow::afterSynchronizing, gate,
      [&window, screen_synced] { screen_synced->store(!window.screen().isEmpty()); }, Qt::DirectConnection);
  QObject::connect(
      quick, &QQuickWindow::frameSwapped, gate,
      [quick, screen_synced, once] {
        if (screen_synced->load()) QMetaObject::invokeMethod(quick, once, Qt::QueuedConnection);
      },
      Qt::DirectConnection);
  QTimer::singleShot(deferred_work_limit, gate, once);
}

// Everything the program runs between its start and its stop, on the UI thread. `stop` takes down
// what `start` built, in the reverse order.
class Program {
 public:
  Program(std::unique_ptr<instance::InstanceListener> listener, std::optional<std::string> startup_link, bool shown)
      : listener_(std::move(listener)), startup_link_(std::move(startup_link)), shown_(shown) {}
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  Result<void> start();
  // After the event loop: a start from now on waits for this process to end, then starts itself.
  void begin_exit() { listener_->begin_exit(); }
  void stop();

 private:
  void start_session();
  void wait_for_the_session();

  // Held to the very end: its lock keeps a new start from reading the vault before this
  // instance's last save.
  std::unique_ptr<instance::InstanceListener> listener_;
  std::optional<std::string> startup_link_;
  bool shown_;
  // Where tray statuses land until, and after, the tray shows them.
  view::TrayStatusBoard tray_board_;
  std::unique_ptr<Runtime> runtime_;
  std::shared_ptr<platform::CredentialStore> vault_;
  std::optional<Mailbox<std::optional<records::Credentials>>> first_vault_read_;
  std::string engine_url_;
  std::unique_ptr<ui::MainWindow> window_;
  Mailbox<desk::Command> commands_;
  Mailbox<std::string> pairing_codes_;
  std::shared_ptr<http::HttpClient> http_client_;
  std::shared_ptr<auth::VaultWorkTally> vault_work_;
  TaskEnd session_end_;
  asio::cancellation_signal stop_session_;
  std::optional<asio::strand<asio::io_context::executor_type>> strand_;
};

Result<void> Program::start() {
  tray_board_.start();
  autostart::ensure_start_at_login();

  runtime_ = std::make_unique<Runtime>();
  // The vault read that decides the first screen (D-Bus round trips) runs while the window loads.
  vault_ = platform::system_credential_store();
  first_vault_read_ = session::start_vault_read(runtime_->io().get_executor(), vault_);
  engine_url_ = environment("VL_ENGINE_URL").value_or(default_engine_url);

  // The window starts on its own default screen (the desk) until the session's first post; when
  // the vault has already answered that this computer must pair, on the pairing screen, so the
  // first screen made is the one the session shows first.
  auto created = ui::MainWindow::create([this](ui::MainWindow& window) {
    if (auto host = session::pairing_comes_first(*first_vault_read_, engine_url_))
      view::set_pairing_screen(window, "", *host);
  });
  if (!created) return created.error();
  window_ = std::move(created).value();
  const view::WindowHandle handle(window_.get());

  bind_pairing_handler(*window_, pairing_codes_);
  const std::string trimmed_engine_url = trim_trailing_slashes(engine_url_);
  if (startup_link_) {
    if (auto link = instance::parse_pair_link(*startup_link_)) {
      if (instance::same_backend_host(link->host, trimmed_engine_url))
        pairing_codes_.push(link->code);
      else
        window_->pairing().set_pairing_error(QString::fromStdString(instance::other_engine_notice(link->host)));
    }
  }
  listener_->start([handle, trimmed_engine_url, pairing_codes = pairing_codes_](
                       std::string line, std::shared_ptr<instance::LineReceipt> receipt) {
    ui_thread::post_to_ui_thread([handle, trimmed_engine_url, pairing_codes, line = std::move(line), receipt] {
      // Not taken once the loop has ended: that start is told to wait for this one's end.
      if (!receipt->take()) return;
      if (handle) instance::handle_instance_message(*handle, line, trimmed_engine_url, pairing_codes);
    });
  });

  http_client_ = std::make_shared<http::HttpClient>();
  vault_work_ = std::make_shared<auth::VaultWorkTally>();
  start_session();

  bind_call_handlers(*window_, commands_);
  if (auto preview = environment("TALVENNE_PREVIEW")) apply_preview(*window_, *preview, commands_);
  // The tray (its menu, icon and the desktop's tray host), the media engine with its DTLS
  // certificate and the ringer's first opening of the audio output come after the first frame
  // showing a screen.
  after_first_screen_frame(*window_, shown_, [handle, commands = commands_] {
    build_tray(handle, commands);
    room::start_media_runtime();
    ringer::warm_up_ringer();
  });
  install_close_request_handler(*window_);
  bind_desk_handlers(*window_, commands_);
  if (shown_) view::show_main_window(*window_);
  return {};
}

void Program::start_session() {
  // The session and the rooms it holds want one owner: a strand; its cancellation is emitted there.
  strand_.emplace(asio::make_strand(runtime_->io()));
  asio::co_spawn(*strand_,
                 session::run_session({.configured_url = engine_url_,
                                       .window = view::WindowHandle(window_.get()),
                                       .commands = commands_,
                                       .pairing_codes = pairing_codes_,
                                       .http_client = http_client_,
                                       .vault = vault_,
                                       .vault_work = vault_work_,
                                       .first_vault_read = std::move(first_vault_read_)}),
                 asio::bind_cancellation_slot(stop_session_.slot(), [this](std::exception_ptr failure) {
                   if (failure) {
                     try {
                       std::rethrow_exception(failure);
                     } catch (const std::exception& e) {
                       log::logger(log::main_target)->warn("session ended: {}", e.what());
                     } catch (...) {
                     }
                   }
                   session_end_.done();
                 }));
}

// Ending both mailboxes lets the session leave in order (a call hung up, the lobby closed, a token
// refresh or pairing already under way finished and saved); what is still running after the grace
// is cancelled and dropped, all but the vault work.
void Program::wait_for_the_session() {
  const auto deadline = std::chrono::steady_clock::now() + shutdown_grace;
  window_.reset();
  commands_.end();
  pairing_codes_.end();
  // The tally wakes the last wait here when the last exchange under way ends.
  vault_work_->on_idle([this] { session_end_.wake(); });
  if (!session_end_.wait_until(deadline)) {
    asio::post(*strand_, [this] { stop_session_.emit(asio::cancellation_type::terminal); });
    (void)session_end_.wait_until(std::chrono::steady_clock::now() + 500ms);
  }
  // A rotated refresh token the vault refused, waiting for its next try, is the only copy the
  // engine still takes: it is tried once more now. That, and a pairing or token refresh still
  // under way, gets its answer into the vault; the HTTP client's own time limits end an exchange
  // sooner than the last bound here.
  vault_work_->last_call();
  session_end_.wait_for(std::chrono::steady_clock::now() + vault_work_limit,
                        [this] { return !vault_work_->under_way(); });
  vault_work_->on_idle({});
}

void Program::stop() {
  if (strand_) wait_for_the_session();
  // Nothing may complete into a runtime that is gone: its workers stop, the HTTP client fails
  // what is left (into the stopped runtime's queue), and only then does the runtime go.
  window_.reset();
  if (runtime_) runtime_->stop();
  if (http_client_) http_client_->shut_down();
  runtime_.reset();
  listener_.reset();
}

}  // namespace

int run(int argc, char** argv) {
  // Before any thread: the heap's bounds hold for every arena made after.
  platform::limit_heap_spread();
  log::setup_logging();
  const std::vector<std::string> args(argv, argv + argc);
  if (has_argument(args, "--self-test")) return run_self_test();

  auto startup_link = instance::find_deep_link_argument(args);

  // Before the application object: a second start hands over without a display.
  auto hand_over = instance::hand_over_to_running_instance(startup_link ? "pair " + *startup_link : "show");
  if (!hand_over) return fail(hand_over.error());
  if (std::holds_alternative<instance::HandedOver>(*hand_over)) {
    log::logger(log::main_target)->info("Talvenne is already running; showing its window");
    return 0;
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Talvenne"));
  QApplication::setApplicationVersion(
      QString::fromUtf8(program_version.data(), static_cast<qsizetype>(program_version.size())));
  // Closing the window never ends the program; only Quit does.
  QApplication::setQuitOnLastWindowClosed(false);
  ui::keep_paint_threads();

  Program program(std::move(std::get<std::unique_ptr<instance::InstanceListener>>(*hand_over)), std::move(startup_link),
                  !has_argument(args, "--background"));
  if (auto started = program.start(); !started) return fail(started.error());
  const int loop = QApplication::exec();
  program.begin_exit();
  program.stop();
  if (loop != 0) return fail(error_from_ui_error("the UI event loop failed (" + std::to_string(loop) + ")"));
  return 0;
}

}  // namespace talvenne::shell
