// Listeners of the test's own on 127.0.0.1, for where the engine stand-in would be too kind: a
// tiny HTTP/1.1 server with a policy, and a listener whose queue is full.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace talvenne::engine::testing {

// A listening socket on 127.0.0.1 at a free port, closed with the object.
class LoopbackListener {
 public:
  explicit LoopbackListener(int backlog) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address = loopback(0);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(fd_, backlog);
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~LoopbackListener() { close(fd_); }
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  int fd() const { return fd_; }
  int port() const { return port_; }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  static sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A listener whose queue is full: the handshake of a further connection never completes.
class FullListener {
 public:
  FullListener() {
    const sockaddr_in address = LoopbackListener::loopback(listener_.port());
    for (int i = 0; i < 4; ++i) {
      int client = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address);
      fillers_.push_back(client);
    }
  }
  ~FullListener() {
    for (int fd : fillers_) close(fd);
  }
  FullListener(const FullListener&) = delete;
  FullListener& operator=(const FullListener&) = delete;

  int port() const { return listener_.port(); }
  std::string url(const std::string& path) const { return listener_.url(path); }

 private:
  LoopbackListener listener_{0};
  std::vector<int> fillers_;
};

// Records every request with the connection it came on, and answers it or closes that connection
// without a byte, as the test's policy says. Answers keep the connection alive.
class RawServer {
 public:
  struct Seen {
    std::size_t connection = 0;  // counting from 0 in accept order
    std::string method;
    std::string target;
    std::string body;
  };
  // true: answer 200 with a small envelope; false: close the connection without answering.
  using Policy = std::function<bool(const Seen&)>;

  explicit RawServer(Policy policy = [](const Seen&) { return true; }) : policy_(std::move(policy)) {
    thread_ = std::thread([this] { serve(); });
  }
  ~RawServer() {
    stopping_ = true;
    thread_.join();
    for (auto& c : clients_) close(c.fd);
  }
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  int port() const { return listener_.port(); }
  std::string url(const std::string& path) const { return listener_.url(path); }
  std::vector<Seen> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  std::size_t connections() const { return accepted_; }

 private:
  struct Client {
    int fd;
    std::size_t index;
    std::string buffer;
  };

  static std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
  }

  // Takes every whole request out of the buffer; false when the connection is to be closed.
  bool handle(Client& client) {
    while (true) {
      const auto head_end = client.buffer.find("\r\n\r\n");
      if (head_end == std::string::npos) return true;
      const std::string head = client.buffer.substr(0, head_end);
      std::size_t body_length = 0;
      const std::string lowered = lower(head);
      if (auto at = lowered.find("\r\ncontent-length:"); at != std::string::npos)
        body_length = std::stoul(head.substr(at + 17));
      if (client.buffer.size() < head_end + 4 + body_length) return true;
      Seen seen;
      seen.connection = client.index;
      const auto space = head.find(' ');
      seen.method = head.substr(0, space);
      seen.target = head.substr(space + 1, head.find(' ', space + 1) - space - 1);
      seen.body = client.buffer.substr(head_end + 4, body_length);
      client.buffer.erase(0, head_end + 4 + body_length);
      {
        std::lock_guard lock(mutex_);
        seen_.push_back(seen);
      }
      if (!policy_(seen)) return false;
      const std::string body = R"({"success":true})";
      const std::string answer =
          "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
          "\r\n\r\n" + body;
      if (send(client.fd, answer.data(), answer.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(answer.size()))
        return false;
    }
  }

  void serve() {
    while (!stopping_) {
      std::vector<pollfd> fds{{listener_.fd(), POLLIN, 0}};
      for (const auto& c : clients_) fds.push_back({c.fd, POLLIN, 0});
      if (poll(fds.data(), fds.size(), 20) <= 0) continue;
      if (fds[0].revents & POLLIN) {
        int fd = accept(listener_.fd(), nullptr, nullptr);
        if (fd >= 0) clients_.push_back({fd, accepted_++, {}});
      }
      for (std::size_t i = 1; i < fds.size(); ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        auto found = std::find_if(clients_.begin(), clients_.end(), [&](const Client& c) { return c.fd == fds[i].fd; });
        char chunk[4096];
        const ssize_t n = recv(found->fd, chunk, sizeof chunk, 0);
        bool keep = n > 0;
        if (keep) {
          found->buffer.append(chunk, static_cast<std::size_t>(n));
          keep = handle(*found);
        }
        if (!keep) {
          close(found->fd);
          clients_.erase(found);
        }
      }
    }
  }

  Policy policy_;
  LoopbackListener listener_{16};
  std::atomic<bool> stopping_{false};
  std::atomic<std::size_t> accepted_{0};
  std::vector<Client> clients_;  // the server thread's own
  mutable std::mutex mutex_;
  std::vector<Seen> seen_;
  std::thread thread_;
};

}  // namespace talvenne::engine::testing
