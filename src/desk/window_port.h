// The desk's posts on the real window, and the local clock its texts are made with. The port is
// the desk's own (its tests record through it) and the view, below the desk, cannot implement it:
// this is where the port is bound to one window, so nothing else of the desk holds a window handle.
#pragma once

#include <memory>

#include "base/clock.h"
#include "desk/ports.h"
#include "view/local_clock.h"
#include "view/posts.h"

namespace talvenne::desk {

// The computer's time zone at the clock's wall time.
view::LocalClock local_clock_from(std::shared_ptr<Clock> clock);

std::shared_ptr<WindowPort> make_window_port(view::WindowHandle window);

}  // namespace talvenne::desk
