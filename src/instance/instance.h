// One instance per user: a second start hands a one-line message ("show", or "pair " and a link)
// to the running instance over a local socket and exits.
//
// The socket lives in a directory only this user can enter (the runtime directory, or one of our
// own made owner-only), the listener serves only the same user, a socket left by a crashed
// instance is replaced, and a client gets at most 2 s and 8 KiB for its line, so no local program
// can hold the listener.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "base/result.h"

namespace talvenne::instance {

// "velmora-talvenne-" + the user name + ".sock".
std::string instance_socket_name();
// The user name: USER, else USERNAME, else "agent".
std::string instance_user_name();
// Where the socket lives: the checked private directory and the name. Fails when no directory
// private to this user can be found or made.
Result<std::filesystem::path> instance_socket_path();

struct ListenerOptions {
  std::chrono::milliseconds line_timeout{2000};
  std::size_t max_line = 8192;
};

// Serves one connection at a time on a thread of its own, for as long as it lives.
class InstanceListener {
 public:
  ~InstanceListener();
  InstanceListener(const InstanceListener&) = delete;
  InstanceListener& operator=(const InstanceListener&) = delete;

  // Each line, trimmed, goes to `on_line` on the listener's thread. Call once.
  void start(std::function<void(std::string)> on_line);
  const std::filesystem::path& path() const;

  struct Impl;

 private:
  friend Result<std::unique_ptr<InstanceListener>> listen_at(const std::filesystem::path&, ListenerOptions);
  explicit InstanceListener(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Makes the listener at `path`, replacing a socket nobody answers on.
Result<std::unique_ptr<InstanceListener>> listen_at(const std::filesystem::path& path, ListenerOptions options = {});

struct HandedOver {};
using HandOver = std::variant<HandedOver, std::unique_ptr<InstanceListener>>;

// Hands `message` to a running instance, or becomes the first one with a new listener.
Result<HandOver> hand_over_to_running_instance(const std::string& message, ListenerOptions options = {});
// The same at a given socket (tests).
Result<HandOver> hand_over_at(const std::filesystem::path& path, const std::string& message,
                              ListenerOptions options = {});

}  // namespace talvenne::instance
