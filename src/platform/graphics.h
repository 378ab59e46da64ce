// Whether this computer has a graphics device the user's programs can draw with.
#pragma once

#include <filesystem>

namespace talvenne::platform {

// True when a GPU's device is there and open to this user. Without one, OpenGL runs on a CPU
// rasteriser (Mesa's llvmpipe), which costs a compiler's worth of memory and start-up time to
// draw what a plain raster painter draws as well. On Windows always true: Direct3D, Qt's choice
// there, finds its own fallback.
bool has_graphics_device();

// The same, looking under `devices` in place of /dev.
bool has_graphics_device(const std::filesystem::path& devices);

}  // namespace talvenne::platform
