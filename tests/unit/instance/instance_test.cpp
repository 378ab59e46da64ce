// The single-instance socket: hand-over, a crashed instance's socket, and clients that would hold
// the listener.
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QLocalSocket>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "instance/instance.h"

namespace talvenne::instance {
namespace {

using namespace std::chrono_literals;

class Lines {
 public:
  void add(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
    changed_.notify_all();
  }
  std::vector<std::string> wait_for(std::size_t n) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 5s, [&] { return lines_.size() >= n; });
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

class InstanceSocket : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("instance-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    ::chmod(dir_.c_str(), 0700);
    path_ = dir_ / "velmora-talvenne-test.sock";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::unique_ptr<InstanceListener> first(ListenerOptions options = {}) {
    auto outcome = hand_over_at(path_, "show", options);
    EXPECT_TRUE(outcome.ok());
    if (!outcome.ok()) return nullptr;
    auto* listener = std::get_if<std::unique_ptr<InstanceListener>>(&*outcome);
    EXPECT_NE(listener, nullptr);
    return listener ? std::move(*listener) : nullptr;
  }

  std::filesystem::path dir_;
  std::filesystem::path path_;
};

TEST_F(InstanceSocket, SecondStartHandsItsLineOver) {
  auto listener = first();
  ASSERT_TRUE(listener);
  Lines lines;
  listener->start([&](std::string line) { lines.add(std::move(line)); });
  for (const char* message : {"show", "pair velmora-agent://pair?code=1&host=h", "  "}) {
    auto outcome = hand_over_at(path_, message);
    ASSERT_TRUE(outcome.ok());
    EXPECT_TRUE(std::holds_alternative<HandedOver>(*outcome));
  }
  EXPECT_EQ(lines.wait_for(3), (std::vector<std::string>{"show", "pair velmora-agent://pair?code=1&host=h", ""}));
}

TEST_F(InstanceSocket, ASocketLeftByACrashIsReplaced) {
  // A killed instance leaves its socket file behind, with nobody listening on it.
  const int dead = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(dead, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(dead, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(dead, 1), 0);
  ::close(dead);
  ASSERT_TRUE(std::filesystem::is_socket(path_));

  auto listener = first();
  ASSERT_TRUE(listener);
  Lines lines;
  listener->start([&](std::string line) { lines.add(std::move(line)); });
  ASSERT_TRUE(hand_over_at(path_, "show").ok());
  EXPECT_EQ(lines.wait_for(1), std::vector<std::string>{"show"});
}

TEST_F(InstanceSocket, SilentOversizedAndBrokenClientsAreDroppedAndOthersGetIn) {
  auto listener = first({.line_timeout = 300ms, .max_line = 64});
  ASSERT_TRUE(listener);
  Lines lines;
  listener->start([&](std::string line) { lines.add(std::move(line)); });

  QLocalSocket silent;
  silent.connectToServer(QString::fromStdString(path_.string()));
  ASSERT_TRUE(silent.waitForConnected(1000));

  QLocalSocket oversized;
  oversized.connectToServer(QString::fromStdString(path_.string()));
  ASSERT_TRUE(oversized.waitForConnected(1000));
  oversized.write(QByteArray(100, 'x') + "\n");
  oversized.waitForBytesWritten(1000);

  QLocalSocket broken;
  broken.connectToServer(QString::fromStdString(path_.string()));
  ASSERT_TRUE(broken.waitForConnected(1000));
  broken.write("\xff\xfe\n");
  broken.waitForBytesWritten(1000);

  ASSERT_TRUE(hand_over_at(path_, "show").ok());
  EXPECT_EQ(lines.wait_for(1), std::vector<std::string>{"show"});
  // The silent client was cut off by the listener.
  EXPECT_TRUE(silent.waitForDisconnected(2000) || silent.state() == QLocalSocket::UnconnectedState);
}

TEST(InstanceSocketPath, RuntimeDirectoryOnlyWhenPrivate) {
  const auto base = std::filesystem::temp_directory_path() / ("instance-path-" + std::to_string(::getpid()));
  std::filesystem::create_directories(base);
  ::setenv("USER", "ann/../x", 1);
  ::chmod(base.c_str(), 0700);
  ::setenv("XDG_RUNTIME_DIR", base.c_str(), 1);
  auto path = instance_socket_path();
  ASSERT_TRUE(path.ok());
  EXPECT_EQ(*path, base / "velmora-talvenne-ann_.._x.sock");
  ::chmod(base.c_str(), 0755);
  path = instance_socket_path();
  ASSERT_TRUE(path.ok());
  EXPECT_NE(path->parent_path(), base);
  struct stat st {};
  ASSERT_EQ(::lstat(path->parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
  ::unsetenv("USER");
  ::unsetenv("USERNAME");
  EXPECT_EQ(instance_socket_name(), "velmora-talvenne-agent.sock");
  std::filesystem::remove_all(base);
}

}  // namespace
}  // namespace talvenne::instance

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
