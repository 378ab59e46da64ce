#include "platform/late_parts.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

#include "base/log.h"

namespace talvenne::platform {
namespace {

constexpr const char* module_name = "libtalvenne_parts.so";

std::once_flag opened;
// The module's one entry: a part's address by its name.
using PartLookup = void* (*)(const char*);
PartLookup lookup = nullptr;

[[noreturn]] void cannot_go_on(const std::string& what) {
  log::logger(log::main_target)->critical("Talvenne cannot load its media and network parts: {}", what);
  log::logger(log::main_target)->flush();
  std::_Exit(1);
}

// Beside the program (the build tree), or where an install puts it relative to the program.
std::filesystem::path module_path() {
  std::error_code error;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) cannot_go_on("the program's own path is unknown (" + error.message() + ")");
  const auto beside = program.parent_path() / module_name;
  if (std::filesystem::exists(beside, error)) return beside;
  return (program.parent_path() / TALVENNE_PARTS_FROM_PROGRAM / module_name).lexically_normal();
}

void open_module() {
  std::call_once(opened, [] {
    const auto path = module_path();
    // Every symbol bound now: a missing one shows here, not in the middle of a call.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) cannot_go_on(dlerror());
    lookup = reinterpret_cast<PartLookup>(dlsym(module, "talvenne_late_part"));
    if (lookup == nullptr) cannot_go_on(path.string() + " is no module of this program");
  });
}

}  // namespace

void* late_part(const char* name) {
  open_module();
  void* part = lookup(name);
  if (part == nullptr) cannot_go_on(std::string("no part named ") + name);
  return part;
}

}  // namespace talvenne::platform
