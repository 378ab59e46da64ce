/*
 * Connects the window's signals to the two mailboxes the session reads, so a press becomes a
 * queued value and the handler returns at once. One template serves signals without an argument,
 * the other those carrying text; each call names its command type, which can't be deduced from the
 * arguments. Quit alone bypasses the mailboxes and goes to the event loop.
 */
#include "shell/handlers.h"

#include <QCoreApplication>

#include "ui/main_window.h"

namespace talvenne::shell {
namespace {

using ui::MainWindow;

// One fixed command per signal without an argument.
template <class C>
void send_fixed(MainWindow& window, void (MainWindow::*signal)(), const Mailbox<desk::Command>& commands) {
  // The lambda keeps its own copy of the mailbox, since the reference passed in refers to a
  // parameter of the binding function, gone once that returns. With the window as context, the
  // connection ends with it.
  QObject::connect(&window, signal, &window, [commands] { commands.push(desk::Command{C{}}); });
}

// The signal's text, unchanged, as the command's payload.
template <class C>
void send_text(MainWindow& window, void (MainWindow::*signal)(const QString&), const Mailbox<desk::Command>& commands) {
  QObject::connect(&window, signal, &window,
                   [commands](const QString& text) { commands.push(desk::Command{C{text.toStdString()}}); });
}

}  // namespace

void bind_pairing_handler(MainWindow& window, Mailbox<std::string> pairing_codes) {
  QObject::connect(&window, &MainWindow::submit_pairing_code, &window,
                   [pairing_codes](const QString& code) { pairing_codes.push(code.toStdString()); });
}

void bind_call_handlers(MainWindow& window, Mailbox<desk::Command> commands) {
  send_fixed<desk::Accept>(window, &MainWindow::accept_call, commands);
  send_text<desk::Decline>(window, &MainWindow::decline_call, commands);
  send_fixed<desk::HangUp>(window, &MainWindow::hang_up, commands);
  send_fixed<desk::ToggleMute>(window, &MainWindow::toggle_mute, commands);
  send_fixed<desk::NewCall>(window, &MainWindow::new_call, commands);
  send_fixed<desk::CloseDialPad>(window, &MainWindow::close_dial_pad, commands);
  send_fixed<desk::NextLine>(window, &MainWindow::next_caller_line, commands);
  send_text<desk::DialPadKey>(window, &MainWindow::dial_pad_key, commands);
  send_text<desk::Dtmf>(window, &MainWindow::send_dtmf, commands);
  send_text<desk::CallBack>(window, &MainWindow::call_back, commands);
}

void bind_desk_handlers(MainWindow& window, Mailbox<desk::Command> commands) {
  // The event loop's return leads to the program's stop, which ends both mailboxes and so lets the
  // session finish.
  QObject::connect(&window, &MainWindow::quit, &window, [] {
    // Without a running loop the request has nothing to end; that is fine.
    QCoreApplication::quit();
  });
  // Of these commands, only this one acts during a station wait; the wait takes the others from
  // the queue and drops them.
  send_fixed<desk::SignOut>(window, &MainWindow::sign_out, commands);
  send_fixed<desk::EndShift>(window, &MainWindow::end_shift, commands);
  send_fixed<desk::SetAvailable>(window, &MainWindow::set_available, commands);
  send_text<desk::Take>(window, &MainWindow::take_caller, commands);
}

}  // namespace talvenne::shell
