#include "instance/instance.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QString>
#include <QThread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace talvenne::instance {
namespace {

std::string env_text(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return {};
  // Only valid UTF-8 counts as set.
  const QByteArray bytes(value);
  const QString text = QString::fromUtf8(bytes);
  if (text.toUtf8() != bytes) return {};
  return bytes.toStdString();
}

// A directory that is really a directory, ours, and closed to everybody else.
bool private_directory(const std::filesystem::path& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

QString to_qt(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

std::string trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

bool valid_utf8(const QByteArray& bytes) { return QString::fromUtf8(bytes).toUtf8() == bytes; }

bool same_user(QLocalSocket& socket) {
  ucred cred{};
  socklen_t size = sizeof cred;
  if (::getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0)
    return false;
  return cred.uid == ::getuid();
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
  const auto own = std::filesystem::temp_directory_path() / ("velmora-talvenne-" + std::to_string(::getuid()));
  if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST)
    return error_from_io_error(std::error_code(errno, std::generic_category()))
        .context("making the single-instance directory");
  if (!private_directory(own))
    return error_from_text("the single-instance directory " + own.string() + " is not private to this user");
  return own / name;
}

struct InstanceListener::Impl {
  std::filesystem::path path;
  ListenerOptions options;
  std::unique_ptr<QLocalServer> server;  // used on the listener thread once it runs
  std::unique_ptr<QThread> thread;
  std::atomic<bool> stopping{false};

  void serve(std::function<void(std::string)> on_line) {
    while (!stopping) {
      if (!server->waitForNewConnection(100)) continue;
      std::unique_ptr<QLocalSocket> client(server->nextPendingConnection());
      if (!client || !same_user(*client)) continue;
      const auto deadline = std::chrono::steady_clock::now() + options.line_timeout;
      QByteArray line;
      bool complete = false;
      while (!stopping && line.size() <= static_cast<qsizetype>(options.max_line)) {
        if (const auto lf = line.indexOf('\n'); lf >= 0) {
          line.truncate(lf);
          complete = true;
          break;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        if (client->bytesAvailable() == 0 && !client->waitForReadyRead(static_cast<int>(left.count()))) {
          if (client->bytesAvailable() > 0) continue;
          // The end of the stream ends the line too; a client that only waits is dropped.
          complete = client->state() != QLocalSocket::ConnectedState;
          break;
        }
        line += client->read(static_cast<qint64>(options.max_line) + 1 - line.size());
      }
      client->abort();
      if (!complete || line.size() > static_cast<qsizetype>(options.max_line) || !valid_utf8(line)) continue;
      on_line(trim(line.toStdString()));
    }
  }
};

InstanceListener::InstanceListener(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

InstanceListener::~InstanceListener() {
  impl_->stopping = true;
  if (impl_->thread) impl_->thread->wait();
}

const std::filesystem::path& InstanceListener::path() const { return impl_->path; }

void InstanceListener::start(std::function<void(std::string)> on_line) {
  impl_->thread.reset(QThread::create([impl = impl_.get(), on_line = std::move(on_line)]() mutable {
    impl->serve(std::move(on_line));
    impl->server.reset();
  }));
  impl_->server->moveToThread(impl_->thread.get());
  impl_->thread->start();
}

Result<std::unique_ptr<InstanceListener>> listen_at(const std::filesystem::path& path, ListenerOptions options) {
  auto impl = std::make_unique<InstanceListener::Impl>();
  impl->path = path;
  impl->options = options;
  impl->server = std::make_unique<QLocalServer>();
  impl->server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!impl->server->listen(to_qt(path))) {
    // Nobody answered there, so what is left is a crashed instance's socket.
    if (impl->server->serverError() == QAbstractSocket::AddressInUseError) QLocalServer::removeServer(to_qt(path));
    if (!impl->server->listen(to_qt(path)))
      return error_from_text("could not listen on " + path.string() + ": " + impl->server->errorString().toStdString());
  }
  return std::unique_ptr<InstanceListener>(new InstanceListener(std::move(impl)));
}

Result<HandOver> hand_over_at(const std::filesystem::path& path, const std::string& message, ListenerOptions options) {
  {
    QLocalSocket socket;
    socket.connectToServer(to_qt(path));
    if (socket.waitForConnected(1000)) {
      // A failed write still counts as handed over: the other instance is there.
      socket.write(QByteArray::fromStdString(message + "\n"));
      socket.waitForBytesWritten(1000);
      socket.disconnectFromServer();
      if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(1000);
      return HandOver{HandedOver{}};
    }
  }
  auto listener = listen_at(path, options);
  if (!listener) return std::move(listener).error();
  return HandOver{std::move(listener).value()};
}

Result<HandOver> hand_over_to_running_instance(const std::string& message, ListenerOptions options) {
  auto path = instance_socket_path();
  if (!path) return std::move(path).error();
  return hand_over_at(*path, message, options);
}

}  // namespace talvenne::instance
