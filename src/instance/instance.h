// One instance per user: a second start hands a one-line message ("show", or "pair " and a link)
// to the running instance over a local socket and exits.
//
// The socket lives in a directory only this user can enter (the runtime directory, or one under
// the user's own cache made owner-only), the listener serves only the same user, and a client
// gets at most 2 s and 8 KiB for its line, so no local program can hold the listener. The
// instance holds its lock (instance_lock.h) for its whole life: a start that finds the lock held
// keeps trying for a while rather than take a busy instance's socket, and a start that an exiting
// instance answers waits for that one's end (its last vault save) and then starts itself.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "base/result.h"
#include "instance/instance_lock.h"

namespace talvenne::instance {

// "velmora-talvenne-" + the user name + ".sock".
std::string instance_socket_name();
// The user name: USER, else USERNAME, else "agent".
std::string instance_user_name();
// Where the socket lives: the checked private directory and the name. Fails when no directory
// private to this user can be found or made.
Result<std::filesystem::path> instance_socket_path();

// What an exiting instance answers to every line, so the start waits for it to end.
inline constexpr std::string_view exiting_answer = "exiting";

struct ListenerOptions {
  std::chrono::milliseconds line_timeout{2000};
  // The longest line, its line feed not counted.
  std::size_t max_line = 8192;
};

struct HandOverOptions {
  ListenerOptions listener;
  // How long a start keeps trying while another process holds the lock and does not answer (it
  // is starting, or a client fills its queue).
  std::chrono::milliseconds busy_limit{15000};
  // How long a start waits for an exiting instance to end: its shutdown wait and a little more.
  std::chrono::milliseconds exit_limit{60000};
};

// One handed-over line on its way to where it is used. That side takes it first; once the
// instance has begun to exit it can no longer be taken, and the start that sent it is told to wait.
class LineReceipt {
 public:
  virtual ~LineReceipt() = default;
  // True: the line is to be used. False: the instance is exiting; drop the line.
  virtual bool take() = 0;
};

// Serves one connection at a time on a thread of its own, for as long as it lives; holds the
// instance lock as long.
class InstanceListener {
 public:
  ~InstanceListener();
  InstanceListener(const InstanceListener&) = delete;
  InstanceListener& operator=(const InstanceListener&) = delete;

  // Each line, trimmed, goes to `on_line` on the listener's thread with its receipt. Call once.
  void start(std::function<void(std::string, std::shared_ptr<LineReceipt>)> on_line);
  // From now on every start is answered `exiting_answer`, lines not yet taken included.
  void begin_exit();
  const std::filesystem::path& path() const;

  struct Impl;

 private:
  friend Result<std::unique_ptr<InstanceListener>> listen_with(std::unique_ptr<InstanceLock>,
                                                               const std::filesystem::path&, ListenerOptions);
  explicit InstanceListener(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Listens at `path` under the lock just taken; what was left there is a dead instance's socket.
Result<std::unique_ptr<InstanceListener>> listen_with(std::unique_ptr<InstanceLock> lock,
                                                      const std::filesystem::path& path, ListenerOptions options);

struct HandedOver {};
using HandOver = std::variant<HandedOver, std::unique_ptr<InstanceListener>>;

// Hands `message` to a running instance, or becomes the first one with a new listener. Blocking;
// needs no application object.
Result<HandOver> hand_over_to_running_instance(const std::string& message, HandOverOptions options = {});
// The same at a given socket (tests).
Result<HandOver> hand_over_at(const std::filesystem::path& path, const std::string& message,
                              HandOverOptions options = {});

}  // namespace talvenne::instance
