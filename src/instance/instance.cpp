#include "instance/instance.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QString>
#include <QThread>

#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "base/environment.h"
#include "base/log.h"
#include "base/utf8.h"

namespace talvenne::instance {
namespace {

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

// Empty when unset, empty or not valid UTF-8.
std::string env_text(const char* name) { return environment(name).value_or(""); }

// A directory that is really a directory, ours, and closed to everybody else.
bool private_directory(const std::filesystem::path& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

AppError io_error(int code, const char* what) {
  return error_from_io_error(std::error_code(code, std::generic_category())).context(what);
}

// The user's own cache folder: XDG_CACHE_HOME, else ~/.cache. Only this user can make folders
// there, unlike a shared temporary folder where anybody can take a name first.
std::optional<std::filesystem::path> user_cache_directory() {
  if (const auto cache = env_text("XDG_CACHE_HOME"); !cache.empty() && std::filesystem::path(cache).is_absolute())
    return std::filesystem::path(cache);
  std::string home = env_text("HOME");
  if (home.empty() || !std::filesystem::path(home).is_absolute()) {
    const passwd* entry = ::getpwuid(::getuid());
    if (entry == nullptr || entry->pw_dir == nullptr) return std::nullopt;
    home = entry->pw_dir;
  }
  return std::filesystem::path(home) / ".cache";
}

Result<std::filesystem::path> own_socket_directory() {
  const auto cache = user_cache_directory();
  if (!cache) return error_from_static_text("no home folder for the single-instance socket");
  std::error_code made;
  std::filesystem::create_directories(*cache, made);
  const auto own = *cache / "velmora-talvenne";
  if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST)
    return io_error(errno, "making the single-instance directory");
  struct stat st {};
  if (::lstat(own.c_str(), &st) != 0) return io_error(errno, "checking the single-instance directory");
  // Our own folder left open (by hand, or a umask at its making) is closed again; one that is not
  // ours, or not a folder, is not used.
  if (S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) != 0) ::chmod(own.c_str(), 0700);
  if (!private_directory(own))
    return error_from_text("the single-instance directory " + own.string() + " is not private to this user");
  return own;
}

QString to_qt(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

std::string trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

bool same_user(QLocalSocket& socket) {
  ucred cred{};
  socklen_t size = sizeof cred;
  if (::getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0)
    return false;
  return cred.uid == ::getuid();
}

int milliseconds_left(steady::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// One line: the bytes up to the first line feed, or up to the end of the stream; nothing for a
// client that sends too much, only waits, or sends what is not UTF-8.
std::optional<QByteArray> read_line(QLocalSocket& client, const ListenerOptions& options) {
  const auto deadline = steady::now() + options.line_timeout;
  const auto longest = static_cast<qsizetype>(options.max_line);
  QByteArray line;
  for (;;) {
    if (const auto lf = line.indexOf('\n'); lf >= 0) {
      line.truncate(lf);
      break;
    }
    if (line.size() > longest) return std::nullopt;
    const int left = milliseconds_left(deadline);
    if (left == 0) return std::nullopt;
    if (client.bytesAvailable() == 0 && !client.waitForReadyRead(left)) {
      if (client.bytesAvailable() > 0) continue;
      if (client.state() == QLocalSocket::ConnectedState) return std::nullopt;
      break;
    }
    // At most the longest line and its line feed: one byte more shows the line is too long.
    line += client.read(longest + 1 - line.size());
  }
  if (line.size() > longest || !utf8::is_valid(line.toStdString())) return std::nullopt;
  return line;
}

void answer_exiting(QLocalSocket& client) {
  client.write(QByteArray(exiting_answer.data(), static_cast<qsizetype>(exiting_answer.size())) + "\n");
  client.waitForBytesWritten(500);
  client.disconnectFromServer();
  if (client.state() != QLocalSocket::UnconnectedState) client.waitForDisconnected(500);
}

// What the listener, its receipts and begin_exit share.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool exiting = false;
  bool stopping = false;
  std::function<void(std::string, std::shared_ptr<LineReceipt>)> on_line;
};

class Receipt final : public LineReceipt {
 public:
  explicit Receipt(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
  bool take() override {
    std::lock_guard lock(gate_->mutex);
    if (gate_->exiting) return false;
    taken_ = true;
    gate_->changed.notify_all();
    return true;
  }
  // True once taken, or when the wait ends without the instance exiting; false when it exits first.
  bool wait(std::chrono::milliseconds limit) {
    std::unique_lock lock(gate_->mutex);
    gate_->changed.wait_for(lock, limit, [&] { return taken_ || gate_->exiting || gate_->stopping; });
    return taken_ || !gate_->exiting;
  }

 private:
  std::shared_ptr<Gate> gate_;
  bool taken_ = false;
};

enum class Attempt { HandedOver, Exiting, NotConnected };

Attempt try_hand_over(const std::filesystem::path& path, const std::string& message, const ListenerOptions& options) {
  QLocalSocket socket;
  socket.connectToServer(to_qt(path));
  if (!socket.waitForConnected(1000)) return Attempt::NotConnected;
  // A failed write still counts as handed over: the other instance is there.
  socket.write(QByteArray::fromStdString(message + "\n"));
  socket.waitForBytesWritten(1000);
  // The instance closes once its window has taken the line; an exiting one answers first.
  const auto deadline = steady::now() + 2 * options.line_timeout + 1s;
  QByteArray answer;
  while (!answer.contains('\n') && socket.state() == QLocalSocket::ConnectedState) {
    const int left = milliseconds_left(deadline);
    if (left == 0 || !socket.waitForReadyRead(left)) break;
    answer += socket.readAll();
  }
  answer += socket.readAll();
  socket.abort();
  const auto exiting = QByteArray(exiting_answer.data(), static_cast<qsizetype>(exiting_answer.size())) + "\n";
  return answer.startsWith(exiting) ? Attempt::Exiting : Attempt::HandedOver;
}

Result<HandOver> hand_over_here(const std::filesystem::path& path, const std::string& message,
                                const HandOverOptions& options) {
  auto deadline = steady::now() + options.busy_limit;
  bool exiting = false;
  bool told_busy = false;
  for (;;) {
    const Attempt attempt = try_hand_over(path, message, options.listener);
    if (attempt == Attempt::HandedOver) return HandOver{HandedOver{}};
    if (attempt == Attempt::Exiting && !exiting) {
      exiting = true;
      deadline = steady::now() + options.exit_limit;
      log::logger(log::main_target)->info("Talvenne is exiting; starting once it has ended");
    }
    auto lock = try_instance_lock(path);
    if (!lock) return std::move(lock).error();
    if (*lock) {
      auto listener = listen_with(std::move(*lock), path, options.listener);
      if (!listener) return std::move(listener).error();
      return HandOver{std::move(listener).value()};
    }
    // Another process holds the lock: an instance starting, exiting, or too busy to answer now.
    if (steady::now() >= deadline)
      return error_from_static_text(exiting
                                        ? "the running Talvenne did not exit"
                                        : "the running Talvenne holds the single-instance lock but does not answer");
    if (!exiting && !told_busy) {
      told_busy = true;
      log::logger(log::main_target)->info("Talvenne is starting or busy; trying again");
    }
    std::this_thread::sleep_for(100ms);
  }
}

}  // namespace

std::string instance_user_name() {
  for (const char* name : {"USER", "USERNAME"})
    if (auto value = env_text(name); !value.empty()) return value;
  return "agent";
}

std::string instance_socket_name() { return "velmora-talvenne-" + instance_user_name() + ".sock"; }

Result<std::filesystem::path> instance_socket_path() {
  std::string name = instance_socket_name();
  // The name is kept as given, except that it may not leave the directory.
  for (char& c : name)
    if (c == '/') c = '_';
  if (name == "." || name == "..") name = "_";
  const std::string runtime = env_text("XDG_RUNTIME_DIR");
  if (!runtime.empty() && std::filesystem::path(runtime).is_absolute() && private_directory(runtime))
    return std::filesystem::path(runtime) / name;
  auto own = own_socket_directory();
  if (!own) return std::move(own).error();
  return *own / name;
}

struct InstanceListener::Impl {
  std::filesystem::path path;
  ListenerOptions options;
  std::unique_ptr<InstanceLock> lock;
  std::shared_ptr<Gate> gate = std::make_shared<Gate>();
  std::unique_ptr<QThread> thread;

  bool stopping() {
    std::lock_guard lock(gate->mutex);
    return gate->stopping;
  }
  bool exiting() {
    std::lock_guard lock(gate->mutex);
    return gate->exiting;
  }

  // On the listener's thread: the server lives and dies there (its socket file with it).
  void run(std::promise<Result<void>>& listening) {
    QLocalServer server;
    server.setSocketOptions(QLocalServer::UserAccessOption);
    // Under the lock, what is left at the path is a dead instance's socket.
    QLocalServer::removeServer(to_qt(path));
    if (!server.listen(to_qt(path))) {
      listening.set_value(
          error_from_text("could not listen on " + path.string() + ": " + server.errorString().toStdString()));
      return;
    }
    listening.set_value(Result<void>());
    std::function<void(std::string, std::shared_ptr<LineReceipt>)> on_line;
    {
      std::unique_lock lock(gate->mutex);
      gate->changed.wait(lock, [&] { return gate->stopping || gate->on_line; });
      on_line = gate->on_line;
    }
    while (!stopping()) {
      if (!server.waitForNewConnection(100)) continue;
      std::unique_ptr<QLocalSocket> client(server.nextPendingConnection());
      if (!client || !same_user(*client)) continue;
      auto line = read_line(*client, options);
      // The line is read even when exiting: the start is still writing it while the answer goes out.
      if (exiting()) {
        answer_exiting(*client);
        continue;
      }
      if (!line) {
        client->abort();
        continue;
      }
      auto receipt = std::make_shared<Receipt>(gate);
      on_line(trim(line->toStdString()), receipt);
      if (receipt->wait(options.line_timeout))
        client->abort();
      else
        answer_exiting(*client);
    }
  }
};

InstanceListener::InstanceListener(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

InstanceListener::~InstanceListener() {
  {
    std::lock_guard lock(impl_->gate->mutex);
    impl_->gate->stopping = true;
    impl_->gate->changed.notify_all();
  }
  if (impl_->thread) impl_->thread->wait();
  // The socket is gone with the server; only then is the lock let go.
  impl_->lock.reset();
}

const std::filesystem::path& InstanceListener::path() const { return impl_->path; }

void InstanceListener::start(std::function<void(std::string, std::shared_ptr<LineReceipt>)> on_line) {
  std::lock_guard lock(impl_->gate->mutex);
  impl_->gate->on_line = std::move(on_line);
  impl_->gate->changed.notify_all();
}

void InstanceListener::begin_exit() {
  std::lock_guard lock(impl_->gate->mutex);
  impl_->gate->exiting = true;
  impl_->gate->changed.notify_all();
}

Result<std::unique_ptr<InstanceListener>> listen_with(std::unique_ptr<InstanceLock> lock,
                                                      const std::filesystem::path& path, ListenerOptions options) {
  auto impl = std::make_unique<InstanceListener::Impl>();
  impl->path = path;
  impl->options = options;
  impl->lock = std::move(lock);
  std::promise<Result<void>> listening;
  auto listened = listening.get_future();
  impl->thread.reset(QThread::create([impl = impl.get(), &listening] { impl->run(listening); }));
  impl->thread->start();
  auto outcome = listened.get();
  if (!outcome) {
    impl->thread->wait();
    return std::move(outcome).error();
  }
  return std::unique_ptr<InstanceListener>(new InstanceListener(std::move(impl)));
}

Result<HandOver> hand_over_at(const std::filesystem::path& path, const std::string& message, HandOverOptions options) {
  // On a thread of Qt's own: the local socket's waits need an event dispatcher, and no
  // application object exists yet at this point of start-up.
  std::optional<Result<HandOver>> outcome;
  std::unique_ptr<QThread> thread(QThread::create([&] { outcome.emplace(hand_over_here(path, message, options)); }));
  thread->start();
  thread->wait();
  return std::move(*outcome);
}

Result<HandOver> hand_over_to_running_instance(const std::string& message, HandOverOptions options) {
  auto path = instance_socket_path();
  if (!path) return std::move(path).error();
  return hand_over_at(*path, message, std::move(options));
}

}  // namespace talvenne::instance
