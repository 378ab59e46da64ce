/*
 * Runs a program with its stdin and stdout joined to two pipes and talks to it in lines. The
 * constructor makes the pipes and spawns; write_line sends down one, and read_line gathers bytes
 * from the other in a buffer until it holds a whole line. Ending closes the child's stdin, reaps
 * the process, then closes its stdout. A descriptor or pid of -1 means already released, so stop
 * can be called repeatedly.
 */
#include "child_process.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

extern char** environ;

namespace talvenne::test {

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
  int in[2], out[2];
  if (::pipe(in) != 0) throw std::runtime_error("no pipe for " + argv.at(0));
  if (::pipe(out) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    throw std::runtime_error("no pipe for " + argv.at(0));
  }
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  // The child must not keep the parent's ends: holding the write end of its own stdin, it would
  // never see that input end.
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const int spawned = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  in_ = in[1];
  out_ = out[0];
  // A child that died must not take the test down with it on the next write.
  signal(SIGPIPE, SIG_IGN);
  // posix_spawnp returns its error. A throwing constructor runs no destructor, so stop closes the
  // pipes here, and the pid of -1 keeps it from waiting for a process that never started.
  if (spawned != 0) {
    pid_ = -1;
    stop();
    throw std::runtime_error("cannot run " + argv[0]);
  }
}

ChildProcess::~ChildProcess() { stop(); }

void ChildProcess::stop() {
  if (in_ >= 0) ::close(in_);
  in_ = -1;
  if (pid_ > 0) {
    bool ended = false;
    for (int i = 0; i < 100 && !ended; ++i) {
      ended = ::waitpid(pid_, nullptr, WNOHANG) == pid_;
      if (!ended) ::usleep(20000);
    }
    if (!ended) {
      ::kill(pid_, SIGKILL);
      while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    pid_ = -1;
  }
  if (out_ >= 0) ::close(out_);
  out_ = -1;
}

void ChildProcess::kill() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    // Already reaped, so stop skips its wait and only closes the pipes.
    pid_ = -1;
  }
  stop();
}

void ChildProcess::write_line(const std::string& line) {
  const std::string text = line + "\n";
  if (in_ < 0 || ::write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    throw std::runtime_error("the child process does not take input");
  }
}

std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The buffer is searched before the pipe is polled: when one read brings two lines, the next
    // call returns the second without touching the pipe.
    if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return line;
    }
    if (out_ < 0) return std::nullopt;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    // Even with no time left, what is already in the pipe is read.
    pollfd p{out_, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::max<long>(left.count(), 0)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      if (left.count() <= 0) return std::nullopt;
      continue;
    }
    char chunk[4096];
    const ssize_t n = ::read(out_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

}  // namespace talvenne::test
