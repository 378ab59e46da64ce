// TALVENNE_PREVIEW: the window filled with sample data at start, to look at a screen without an
// engine. The session's posts change it as usual afterwards.
#pragma once

#include <string_view>

#include "base/mailbox.h"
#include "desk/desk.h"

namespace talvenne::ui {
class MainWindow;
}

namespace talvenne::shell {

void apply_preview(ui::MainWindow& window, std::string_view value, const Mailbox<desk::Command>& commands);

}  // namespace talvenne::shell
