// What the desk list's tests share: the busy desk they load and the list's width.
#pragma once

#include <QQuickItem>

#include "desk_probes.h"

namespace talvenne::test::desk {

inline const char* const busy_desk = "tests/ui/desk_screens/fixtures/busy_desk.json";

// The list's width: the scroll area's content less the 6 px kept for the bar.
inline double list_width(UiHarness& ui) { return ui.item("DeskListColumn")->width(); }

}  // namespace talvenne::test::desk
