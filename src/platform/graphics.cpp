#include "platform/graphics.h"

#if !defined(_WIN32)
#include <unistd.h>

#include <string>
#include <system_error>
#endif

namespace talvenne::platform {

#if defined(_WIN32)

bool has_graphics_device(const std::filesystem::path&) { return true; }

bool has_graphics_device() { return true; }

#else

namespace {

bool usable(const std::filesystem::path& node) { return ::access(node.c_str(), R_OK | W_OK) == 0; }

}  // namespace

bool has_graphics_device(const std::filesystem::path& devices) {
  // A DRM render node (only drivers that can draw make one: a bare framebuffer's card node does
  // not count), or NVIDIA's own control node.
  if (usable(devices / "nvidiactl")) return true;
  std::error_code failed;
  for (std::filesystem::directory_iterator it(devices / "dri", failed), end; !failed && it != end;
       it.increment(failed)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with("renderD") && usable(it->path())) return true;
  }
  return false;
}

bool has_graphics_device() { return has_graphics_device("/dev"); }

#endif

}  // namespace talvenne::platform
