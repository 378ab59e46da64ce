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
#include "room/media_runtime.h"
#include "session/session.h"
#include "shell/handlers.h"
#include "shell/preview.h"
#include "shell/tray_menu.h"
#include "ui/main_window.h"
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

// Knows when the session task has ended.
class TaskEnd {
 public:
  void done() {
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }
  bool wait_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    return changed_.wait_until(lock, deadline, [&] { return ended_; });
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

}  // namespace

int run(int argc, char** argv) {
  // Before any thread: the heap's bounds hold for every arena made after.
  platform::limit_heap_spread();
  log::setup_logging();
  const std::vector<std::string> args(argv, argv + argc);
  if (has_argument(args, "--self-test")) return run_self_test();

  const auto startup_link = instance::find_deep_link_argument(args);

  // Before the application object: a second start hands over without a display.
  auto hand_over = instance::hand_over_to_running_instance(startup_link ? "pair " + *startup_link : "show");
  if (!hand_over) return fail(hand_over.error());
  if (std::holds_alternative<instance::HandedOver>(*hand_over)) {
    log::logger(log::main_target)->info("Talvenne is already running; showing its window");
    return 0;
  }
  // Held to the very end of this function: its lock keeps a new start from reading the vault
  // before this instance's last save.
  auto listener = std::move(std::get<std::unique_ptr<instance::InstanceListener>>(*hand_over));

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Talvenne"));
  QApplication::setApplicationVersion(
      QString::fromUtf8(program_version.data(), static_cast<qsizetype>(program_version.size())));
  // Closing the window never ends the program; only Quit does.
  QApplication::setQuitOnLastWindowClosed(false);
  // Where tray statuses land until, and after, the tray shows them.
  view::TrayStatusBoard tray_board;
  tray_board.start();

  autostart::ensure_start_at_login();

  auto runtime = std::make_unique<Runtime>();
  // The vault read that decides the first screen (D-Bus round trips) runs while the window loads.
  const auto vault = platform::system_credential_store();
  auto first_vault_read = session::start_vault_read(runtime->io().get_executor(), vault);
  const std::string engine_url = environment("VL_ENGINE_URL").value_or(default_engine_url);

  // The window starts on its own default screen (the desk) until the session's first post.
  auto created = ui::MainWindow::create();
  if (!created) return fail(created.error());
  auto window = std::move(created).value();
  const view::WindowHandle handle(window.get());

  Mailbox<desk::Command> commands;
  Mailbox<std::string> pairing_codes;
  bind_pairing_handler(*window, pairing_codes);
  const std::string trimmed_engine_url = trim_trailing_slashes(engine_url);

  if (startup_link) {
    if (auto link = instance::parse_pair_link(*startup_link)) {
      if (instance::same_backend_host(link->host, trimmed_engine_url))
        pairing_codes.push(link->code);
      else
        window->set_pairing_error(QString::fromStdString(instance::other_engine_notice(link->host)));
    }
  }

  listener->start(
      [handle, trimmed_engine_url, pairing_codes](std::string line, std::shared_ptr<instance::LineReceipt> receipt) {
        view::post_to_ui_thread([handle, trimmed_engine_url, pairing_codes, line = std::move(line), receipt] {
          // Not taken once the loop has ended: that start is told to wait for this one's end.
          if (!receipt->take()) return;
          if (handle) instance::handle_instance_message(*handle, line, trimmed_engine_url, pairing_codes);
        });
      });

  auto http_client = std::make_shared<engine::HttpClient>();
  auto vault_work = std::make_shared<auth::VaultWorkTally>();

  TaskEnd session_end;
  asio::cancellation_signal stop_session;
  // The session and the rooms it holds want one owner: a strand; its cancellation is emitted there.
  const auto strand = asio::make_strand(runtime->io());
  asio::co_spawn(strand,
                 session::run_session({.configured_url = engine_url,
                                       .window = handle,
                                       .commands = commands,
                                       .pairing_codes = pairing_codes,
                                       .http_client = http_client,
                                       .vault = vault,
                                       .vault_work = vault_work,
                                       .first_vault_read = first_vault_read}),
                 asio::bind_cancellation_slot(stop_session.slot(), [&session_end](std::exception_ptr failure) {
                   if (failure) {
                     try {
                       std::rethrow_exception(failure);
                     } catch (const std::exception& e) {
                       log::logger(log::main_target)->warn("session ended: {}", e.what());
                     } catch (...) {
                     }
                   }
                   session_end.done();
                 }));

  bind_call_handlers(*window, commands);
  if (auto preview = environment("TALVENNE_PREVIEW")) apply_preview(*window, *preview, commands);
  // The tray (its menu, icon and the desktop's tray host) and the media engine with its DTLS
  // certificate come after the first frame showing a screen.
  const bool shown = !has_argument(args, "--background");
  after_first_screen_frame(*window, shown, [handle, commands] {
    build_tray(handle, commands);
    room::start_media_runtime();
  });
  install_close_request_handler(*window);
  bind_desk_handlers(*window, commands);

  if (shown) view::show_main_window(*window);
  const int loop = QApplication::exec();
  // A start from now on waits for this process to end, then starts itself.
  listener->begin_exit();
  if (loop != 0) return fail(error_from_ui_error("the UI event loop failed (" + std::to_string(loop) + ")"));

  // Shutdown. Ending both mailboxes lets the session leave in order (a call hung up, the lobby
  // closed, a token refresh or pairing already under way finished and saved); what is still
  // running after the grace is cancelled and dropped.
  const auto deadline = std::chrono::steady_clock::now() + shutdown_grace;
  window.reset();
  commands.end();
  pairing_codes.end();
  if (!session_end.wait_until(deadline)) {
    asio::post(strand, [&stop_session] { stop_session.emit(asio::cancellation_type::terminal); });
    // A pairing or token refresh under way still gets its answer into the vault; the HTTP
    // client's own time limits end it sooner than the last bound here.
    const auto settle = std::chrono::steady_clock::now() + 500ms;
    const auto last = std::chrono::steady_clock::now() + vault_work_limit;
    while (!session_end.wait_until(std::chrono::steady_clock::now() + 50ms)) {
      const auto now = std::chrono::steady_clock::now();
      if ((now >= settle && !vault_work->under_way()) || now >= last) break;
    }
  }
  // Nothing may complete into a runtime that is gone: its workers stop, the HTTP client fails
  // what is left (into the stopped runtime's queue), and only then does the runtime go.
  runtime->stop();
  http_client->shut_down();
  runtime.reset();
  listener.reset();
  return 0;
}

}  // namespace talvenne::shell
