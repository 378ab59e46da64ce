// The single instance's lock: held by the one running instance of this user for its whole life,
// taken before it listens, so two starts at the same moment cannot both become the instance and a
// live instance's socket is never taken for a crashed one's. A lock file beside the socket here
// (the system lets go of it when the process ends, however it ends); a named mutex on Windows.
#pragma once

#include <filesystem>
#include <memory>

#include "base/result.h"

namespace talvenne::instance {

class InstanceLock {
 public:
  virtual ~InstanceLock() = default;
};

// Takes the lock named after `socket_path`, without waiting: nothing when another process holds
// it, an error when it cannot be made at all.
Result<std::unique_ptr<InstanceLock>> try_instance_lock(const std::filesystem::path& socket_path);

}  // namespace talvenne::instance
