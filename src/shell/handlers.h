// The window's callbacks turned into commands and pairing codes. Handlers only send: no window
// change, no waiting; a send to an ended mailbox drops the value.
#pragma once

#include <string>

#include "base/mailbox.h"
#include "desk/desk.h"

namespace talvenne::ui {
class MainWindow;
}

namespace talvenne::shell {

// submit_pairing_code: the text as typed into the pairing codes.
void bind_pairing_handler(ui::MainWindow& window, Mailbox<std::string> pairing_codes);
// accept_call, decline_call, hang_up, toggle_mute, new_call, close_dial_pad, next_caller_line,
// dial_pad_key, send_dtmf, call_back, in that order.
void bind_call_handlers(ui::MainWindow& window, Mailbox<desk::Command> commands);
// quit (ends the UI event loop), sign_out, end_shift, set_available, take_caller.
void bind_desk_handlers(ui::MainWindow& window, Mailbox<desk::Command> commands);

}  // namespace talvenne::shell
