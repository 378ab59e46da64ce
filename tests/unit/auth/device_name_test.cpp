/*
 * Walks the device name through its sources by changing the environment between calls, so each
 * step relies on the values left by the one before.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "auth/device_key.h"

namespace talvenne::auth {
namespace {

// Puts the environment back as it was.
class Variable {
 public:
  explicit Variable(const char* name) : name_(name) {
    // Copied because a later setenv() may invalidate the pointer; an unset variable leaves saved_
    // empty, so the destructor unsets it again.
    if (const char* value = std::getenv(name)) saved_ = value;
  }
  ~Variable() {
    if (saved_)
      setenv(name_, saved_->c_str(), 1);
    else
      unsetenv(name_);
  }
  void set(const char* value) { setenv(name_, value, 1); }
  void unset() { unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

TEST(DeviceName, Sources) {
  Variable computer("COMPUTERNAME"), host("HOSTNAME");
  computer.set("  FRONT-DESK ");
  host.set("ignored");
  EXPECT_EQ(device_display_name(), "Talvenne on   FRONT-DESK ");
  computer.set("");
  // A variable that is set but empty still counts; HOSTNAME is not consulted.
  EXPECT_EQ(device_display_name(), "Talvenne on ");
  computer.set("\xff\xfe");  // not valid Unicode: the next source counts
  EXPECT_EQ(device_display_name(), "Talvenne on ignored");
  computer.unset();
  host.unset();
  std::ifstream file("/etc/hostname");
  std::string name;
  // The last source depends on the machine, so only the prefix and the absent line break are
  // checked.
  if (file && std::getline(file, name)) {
    EXPECT_EQ(device_display_name().rfind("Talvenne on ", 0), 0u);
    EXPECT_EQ(device_display_name().find('\n'), std::string::npos);
  } else {
    EXPECT_EQ(device_display_name(), "Talvenne on this computer");
  }
}

}  // namespace
}  // namespace talvenne::auth
