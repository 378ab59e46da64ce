// The threads Qt's raster painter fills on.
#pragma once

namespace talvenne::ui {

// Qt spreads a large raster fill (the window drawn in software, the tray icon) over its global
// thread pool: up to one thread a core, each with a wake-up descriptor of its own, made as a
// paint needs them and let go after 30 s unused. So the program's threads and descriptors rose and
// fell call after call with what was painted lately. Here the pool is a few threads, made at the
// first large paint and kept: the same count for the program's whole life, whatever the cores.
void keep_paint_threads();

// The most threads the pool keeps.
inline constexpr int paint_threads = 4;

}  // namespace talvenne::ui
