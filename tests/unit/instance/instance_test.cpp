// The single-instance socket: hand-over, a crashed instance's socket, a busy one's, two starts at
// once, an exiting instance, clients that would hold the listener, and where the socket lives.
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
#include <future>
#include <latch>
#include <mutex>
#include <vector>

#include "instance/instance.h"
#include "log_lines.h"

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
    changed_.wait_for(lock, 10s, [&] { return lines_.size() >= n; });
    return lines_;
  }
  // The lines that are not empty (a client that closes without a word gives an empty one).
  std::vector<std::string> wait_for_words(std::size_t n) {
    std::unique_lock lock(mutex_);
    std::vector<std::string> words;
    changed_.wait_for(lock, 20s, [&] {
      words.clear();
      for (const auto& line : lines_)
        if (!line.empty()) words.push_back(line);
      return words.size() >= n;
    });
    return words;
  }
  // A listener callback that takes every line and keeps it.
  auto taker() {
    return [this](std::string line, std::shared_ptr<LineReceipt> receipt) {
      if (receipt->take()) add(std::move(line));
    };
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

std::unique_ptr<InstanceListener> listener_of(Result<HandOver>& outcome) {
  if (!outcome.ok()) return nullptr;
  auto* listener = std::get_if<std::unique_ptr<InstanceListener>>(&*outcome);
  return listener ? std::move(*listener) : nullptr;
}

bool handed_over(const Result<HandOver>& outcome) {
  return outcome.ok() && std::holds_alternative<HandedOver>(*outcome);
}

// A raw client of the socket, as any local program can make one.
int raw_connect(const std::filesystem::path& path, bool blocking) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | (blocking ? 0 : SOCK_NONBLOCK), 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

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
    auto outcome = hand_over_at(path_, "show", {.listener = options});
    EXPECT_TRUE(outcome.ok());
    auto listener = listener_of(outcome);
    EXPECT_TRUE(listener);
    return listener;
  }

  std::filesystem::path dir_;
  std::filesystem::path path_;
};

TEST_F(InstanceSocket, SecondStartHandsItsLineOver) {
  auto listener = first();
  ASSERT_TRUE(listener);
  Lines lines;
  listener->start(lines.taker());
  for (const char* message : {"show", "pair velmora-agent://pair?code=1&host=h", "  "})
    EXPECT_TRUE(handed_over(hand_over_at(path_, message)));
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
  listener->start(lines.taker());
  ASSERT_TRUE(handed_over(hand_over_at(path_, "show")));
  EXPECT_EQ(lines.wait_for(1), std::vector<std::string>{"show"});
}

TEST_F(InstanceSocket, AFullQueueIsABusyInstanceNotADeadOne) {
  // The instance listens but has not begun to serve (it is starting), and a client fills its
  // accept queue: a second start keeps trying instead of taking the socket over.
  auto listener = first();
  ASSERT_TRUE(listener);
  std::vector<int> flood;
  for (int fd; (fd = raw_connect(path_, false)) >= 0;) flood.push_back(fd);
  ASSERT_FALSE(flood.empty());

  test::LogLines log("talvenne");
  auto second = std::async(std::launch::async, [&] { return hand_over_at(path_, "pair second"); });
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (log.lines_with("busy; trying again").empty() && std::chrono::steady_clock::now() < until)
    ASSERT_EQ(second.wait_for(20ms), std::future_status::timeout) << "the second start did not wait";
  ASSERT_FALSE(log.lines_with("busy; trying again").empty());

  for (const int fd : flood) ::close(fd);
  Lines lines;
  listener->start(lines.taker());
  auto outcome = second.get();
  EXPECT_TRUE(handed_over(outcome));
  EXPECT_EQ(lines.wait_for_words(1), std::vector<std::string>{"pair second"});
  // The first still owns the socket.
  EXPECT_TRUE(handed_over(hand_over_at(path_, "show")));
  EXPECT_EQ(lines.wait_for_words(2), (std::vector<std::string>{"pair second", "show"}));
}

TEST_F(InstanceSocket, TwoStartsAtOnceMakeOneInstanceAndOneHandOver) {
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    std::latch together(2);
    const auto start = [&](std::string message) {
      together.arrive_and_wait();
      return hand_over_at(path_, message);
    };
    auto a = std::async(std::launch::async, start, "a");
    auto b = std::async(std::launch::async, start, "b");
    // The one that became the instance serves; only then can the other's line get through.
    std::vector<std::future<Result<HandOver>>*> pending{&a, &b};
    std::unique_ptr<InstanceListener> listener;
    std::string other;
    Lines lines;
    int made = 0, handed = 0;
    while (!pending.empty()) {
      for (auto it = pending.begin(); it != pending.end(); ++it) {
        if ((*it)->wait_for(10ms) != std::future_status::ready) continue;
        auto outcome = (*it)->get();
        ASSERT_TRUE(outcome.ok()) << outcome.error().joined();
        if (auto instance = listener_of(outcome)) {
          ++made;
          if (!listener) {
            listener = std::move(instance);
            listener->start(lines.taker());
            other = *it == &a ? "b" : "a";
          }
        } else {
          ++handed;
        }
        pending.erase(it);
        break;
      }
    }
    ASSERT_EQ(made, 1) << "both starts became the instance, or neither";
    EXPECT_EQ(handed, 1);
    EXPECT_EQ(lines.wait_for(1), std::vector<std::string>{other});
    listener.reset();
    EXPECT_FALSE(std::filesystem::exists(path_));
  }
}

TEST_F(InstanceSocket, AnExitingInstanceMakesTheStartWaitForItsEnd) {
  auto listener = first();
  ASSERT_TRUE(listener);
  // The window never takes this line: the instance begins to exit first.
  std::promise<void> line_arrived;
  listener->start([&](std::string, std::shared_ptr<LineReceipt> receipt) {
    line_arrived.set_value();
    listener->begin_exit();
    EXPECT_FALSE(receipt->take());
  });
  test::LogLines log("talvenne");
  auto second = std::async(std::launch::async, [&] { return hand_over_at(path_, "show"); });
  line_arrived.get_future().wait();
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (log.lines_with("starting once it has ended").empty() && std::chrono::steady_clock::now() < until)
    ASSERT_EQ(second.wait_for(20ms), std::future_status::timeout) << "the start did not wait for the exit";
  ASSERT_FALSE(log.lines_with("starting once it has ended").empty());
  // A later start is told the same, without the line reaching the window.
  auto third = std::async(std::launch::async, [&] { return hand_over_at(path_, "show"); });
  while (log.lines_with("starting once it has ended").size() < 2 && std::chrono::steady_clock::now() < until)
    ASSERT_EQ(third.wait_for(20ms), std::future_status::timeout) << "the third start did not wait for the exit";
  ASSERT_EQ(log.lines_with("starting once it has ended").size(), 2u);

  listener.reset();
  auto second_outcome = second.get();
  auto third_outcome = third.get();
  ASSERT_TRUE(second_outcome.ok() && third_outcome.ok());
  EXPECT_NE(handed_over(second_outcome), handed_over(third_outcome))
      << "exactly one of the waiting starts becomes the instance, the other hands over to it";
}

TEST_F(InstanceSocket, SilentOversizedAndBrokenClientsAreDroppedAndOthersGetIn) {
  auto listener = first({.line_timeout = 300ms, .max_line = 64});
  ASSERT_TRUE(listener);
  Lines lines;
  listener->start(lines.taker());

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

  ASSERT_TRUE(handed_over(hand_over_at(path_, "show")));
  EXPECT_EQ(lines.wait_for(1), std::vector<std::string>{"show"});
  // The silent client was cut off by the listener.
  EXPECT_TRUE(silent.waitForDisconnected(2000) || silent.state() == QLocalSocket::UnconnectedState);
}

TEST_F(InstanceSocket, ALineOf8KiBIsTakenOneByteMoreIsNot) {
  auto listener = first();
  ASSERT_TRUE(listener);
  Lines lines;
  listener->start(lines.taker());
  const std::string longest(8192, 'x');
  for (const auto& line : {longest, longest + "y", std::string("show")})
    EXPECT_TRUE(handed_over(hand_over_at(path_, line)));
  EXPECT_EQ(lines.wait_for(2), (std::vector<std::string>{longest, "show"}));
}

class SocketPlace : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = std::filesystem::temp_directory_path() / ("instance-path-" + std::to_string(::getpid()));
    std::filesystem::create_directories(base_);
    ::chmod(base_.c_str(), 0700);
    ::setenv("USER", "ann/../x", 1);
    ::setenv("XDG_CACHE_HOME", (base_ / "cache").c_str(), 1);
  }
  void TearDown() override {
    for (const char* name : {"USER", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "TMPDIR"}) ::unsetenv(name);
    std::filesystem::remove_all(base_);
  }
  std::filesystem::path base_;
};

TEST_F(SocketPlace, RuntimeDirectoryOnlyWhenPrivateElseTheUsersOwnCache) {
  ::setenv("XDG_RUNTIME_DIR", base_.c_str(), 1);
  auto path = instance_socket_path();
  ASSERT_TRUE(path.ok());
  EXPECT_EQ(*path, base_ / "velmora-talvenne-ann_.._x.sock");
  ::chmod(base_.c_str(), 0755);
  path = instance_socket_path();
  ASSERT_TRUE(path.ok()) << path.error().joined();
  EXPECT_EQ(path->parent_path(), base_ / "cache" / "velmora-talvenne");
  struct stat st {};
  ASSERT_EQ(::lstat(path->parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
  ::unsetenv("USER");
  ::unsetenv("USERNAME");
  EXPECT_EQ(instance_socket_name(), "velmora-talvenne-agent.sock");
}

TEST_F(SocketPlace, FoldersOthersCouldMakeDoNotStopAStart) {
  // Another user's folder in the shared temporary folder, under the name a start would take
  // there: this test cannot make one of another owner, so it makes one open to everybody, which
  // is as unusable. The start does not go there at all.
  ::unsetenv("XDG_RUNTIME_DIR");
  ::setenv("TMPDIR", base_.c_str(), 1);
  const auto taken = base_ / ("velmora-talvenne-" + std::to_string(::getuid()));
  std::filesystem::create_directories(taken);
  ::chmod(taken.c_str(), 0777);
  // Our own cache folder, left open: closed again and used.
  const auto own = base_ / "cache" / "velmora-talvenne";
  std::filesystem::create_directories(own);
  ::chmod(own.c_str(), 0755);

  auto path = instance_socket_path();
  ASSERT_TRUE(path.ok()) << path.error().joined();
  EXPECT_EQ(path->parent_path(), own);
  struct stat st {};
  ASSERT_EQ(::lstat(own.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  auto outcome = hand_over_at(*path, "show");
  EXPECT_TRUE(listener_of(outcome)) << "the start becomes the instance";

  // What is there under our name and is not a folder of ours is refused, not used.
  std::filesystem::remove_all(own);
  std::filesystem::create_directory_symlink(taken, own);
  auto refused = instance_socket_path();
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().joined().find("not private to this user"), std::string::npos);
}

}  // namespace
}  // namespace talvenne::instance

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
