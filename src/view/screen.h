// The screens the view's posts show, as the desk names them: through the view, knowing no window.
// The one list itself is the markup's (ui/screen_names.h, beside the `Screens` singleton the
// markup compares with): the window module is below the view, so the list cannot live here.
#pragma once

#include "ui/screen_names.h"

namespace talvenne::view {

// Screen::idle is the desk screen (ui/screens/DeskScreen.qml), the agent's home between calls.
using Screen = ui::Screen;
// "in-call" for Screen::in_call: the window's `screen` value.
using ui::screen_name;

}  // namespace talvenne::view
