// What the running instance does with a handed-over line, on the UI thread.
#pragma once

#include <string>
#include <string_view>

#include "base/mailbox.h"

namespace talvenne::ui {
class MainWindow;
}

namespace talvenne::instance {

// Raises the window for every line; a "pair " line's code goes to the session only while the
// pairing screen shows and only for this program's engine, otherwise the link is dropped or, for
// another engine, named in the pairing notice.
void handle_instance_message(ui::MainWindow& window, std::string_view line, std::string_view trimmed_engine_url,
                             const Mailbox<std::string>& pairing_codes);

}  // namespace talvenne::instance
