// A helper program a test runs beside itself (stand-ins, reference peers), talking in lines on its
// stdin and stdout. They all end when their stdin closes, so a test never leaves one behind.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace talvenne::test {

class ChildProcess {
 public:
  // Starts argv[0], looked up on PATH; throws std::runtime_error when it cannot.
  explicit ChildProcess(const std::vector<std::string>& argv);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  void write_line(const std::string& line);
  // The next stdout line, or nullopt after `timeout` or once stdout has closed.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout);
  // Closes its stdin and waits for it to end, killing it after 2 s. The destructor does it too.
  void stop();
  // Kills it at once (SIGKILL), as a crash would end it, and waits.
  void kill();

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  std::string buffer_;
};

}  // namespace talvenne::test
