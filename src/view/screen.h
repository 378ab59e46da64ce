// The screens the view's posts show. The desk and the session name them here, through the view,
// and know no window. The one list itself is the markup's: ui/screen_names.h, beside the `Screens`
// singleton the markup compares with, because the window module is below the view and cannot
// take it from here.
#pragma once

#include "ui/screen_names.h"

namespace talvenne::view {

using Screen = ui::Screen;
// "in-call" for Screen::in_call: the window's `screen` value.
using ui::screen_name;

}  // namespace talvenne::view
