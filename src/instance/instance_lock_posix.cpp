/*
 * Takes an exclusive flock on a file beside the socket and ties it to an object, so the lock lasts
 * as long as that object keeps the descriptor open. A null pointer tells the caller that the lock
 * is held elsewhere, an error that it could not be taken.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "instance/instance_lock.h"

namespace talvenne::instance {
namespace {

class FileLock final : public InstanceLock {
 public:
  explicit FileLock(int fd) : fd_(fd) {}
  // Closing the descriptor lets the lock go; the file itself stays on disk.
  ~FileLock() override { ::close(fd_); }

 private:
  int fd_;
};

AppError lock_error(int code) {
  return error_from_io_error(std::error_code(code, std::generic_category())).context("taking the single-instance lock");
}

}  // namespace

Result<std::unique_ptr<InstanceLock>> try_instance_lock(const std::filesystem::path& socket_path) {
  const auto path = socket_path.string() + ".lock";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return lock_error(errno);
  // The lock belongs to the open file, not to the process: a second open here conflicts too.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved first, since close may change errno.
    const int code = errno;
    ::close(fd);
    if (code == EWOULDBLOCK) return std::unique_ptr<InstanceLock>();
    return lock_error(code);
  }
  return std::unique_ptr<InstanceLock>(new FileLock(fd));
}

}  // namespace talvenne::instance
