// Linked into the test programs of the sanitizer build only. Mesa unloads its GL driver when the
// display closes, before the leak check at exit; the check then no longer sees the pointers the
// driver's own globals hold and reports their blocks as leaked. A test process on an X display
// keeps the driver loaded until it exits, so nothing of Mesa's needs suppressing.
#include <dlfcn.h>

#include <cstdlib>

namespace {

[[maybe_unused]] const bool gl_driver_kept = [] {
  if (std::getenv("DISPLAY") == nullptr) return false;
  return dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_NODELETE) != nullptr;
}();

}  // namespace
