// Windows: a named mutex in the session's namespace, one per socket name. Its first creator holds
// it; the system closes the handle when the process ends.
#include <windows.h>

#include "instance/instance_lock.h"

namespace talvenne::instance {
namespace {

class MutexLock final : public InstanceLock {
 public:
  explicit MutexLock(HANDLE handle) : handle_(handle) {}
  ~MutexLock() override { CloseHandle(handle_); }

 private:
  HANDLE handle_;
};

}  // namespace

Result<std::unique_ptr<InstanceLock>> try_instance_lock(const std::filesystem::path& socket_path) {
  // Backslashes are not allowed in a mutex name after its namespace.
  std::wstring name = L"Local\\" + socket_path.filename().wstring() + L".lock";
  for (std::size_t i = 6; i < name.size(); ++i)
    if (name[i] == L'\\') name[i] = L'_';
  HANDLE handle = CreateMutexW(nullptr, FALSE, name.c_str());
  if (handle == nullptr)
    return error_from_text("could not make the single-instance lock (error " + std::to_string(GetLastError()) + ")");
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(handle);
    return std::unique_ptr<InstanceLock>();
  }
  return std::unique_ptr<InstanceLock>(new MutexLock(handle));
}

}  // namespace talvenne::instance
