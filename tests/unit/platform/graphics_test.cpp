/*
 * Fills a scratch folder with fake device nodes and checks whether has_graphics_device, given that
 * folder as its root, finds one that counts. The nodes are one-byte plain files, so the outcome
 * does not depend on the machine's own GPU. Both tests build the tree, ask, then remove it.
 */
#include "platform/graphics.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Devices {
  const char* what;
  std::vector<std::string> nodes;
  bool drawable;
};

fs::path make_devices(const std::vector<std::string>& nodes) {
  // The process id keeps test processes running side by side apart. Calls within one process share
  // the path, so leftovers are removed before the new nodes go in.
  fs::path root = fs::path(::testing::TempDir()) / ("devices-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root);
  for (const auto& node : nodes) {
    fs::create_directories((root / node).parent_path());
    std::ofstream(root / node).put('\0');
  }
  return root;
}

TEST(GraphicsDevice, ARenderNodeOrNvidiasControlNodeCounts) {
  const std::vector<Devices> cases = {
      {"no dri folder", {}, false},
      {"a framebuffer's card node only", {"dri/card0"}, false},
      {"a GPU's card and render nodes", {"dri/card0", "dri/renderD128"}, true},
      {"a second GPU's render node", {"dri/by-path/x", "dri/renderD129"}, true},
      {"NVIDIA's control node", {"nvidiactl"}, true},
  };
  for (const auto& c : cases) {
    const fs::path root = make_devices(c.nodes);
    EXPECT_EQ(talvenne::platform::has_graphics_device(root), c.drawable) << c.what;
    fs::remove_all(root);
  }
}

TEST(GraphicsDevice, ARenderNodeThisUserCannotOpenDoesNotCount) {
  if (::geteuid() == 0) GTEST_SKIP() << "root opens every node";
  const fs::path root = make_devices({"dri/renderD128"});
  fs::permissions(root / "dri/renderD128", fs::perms::none);
  EXPECT_FALSE(talvenne::platform::has_graphics_device(root));
  fs::remove_all(root);
}

}  // namespace
