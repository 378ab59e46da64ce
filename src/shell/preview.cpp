/*
 * Fills the call fields with one sample call whatever the value, adjusts them for the state asked
 * for, and picks the screen last, once its data is in place.
 */
#include "shell/preview.h"

#include "ui/main_window.h"
#include "ui/screen_names.h"
#include "view/formats.h"

namespace talvenne::shell {
namespace {

constexpr std::string_view sample_number = "+493012345678";
constexpr const char* sample_department = "Customer care";
constexpr const char* sample_name = "Jordan Meyer";

}  // namespace

void apply_preview(ui::MainWindow& window, std::string_view value, const Mailbox<desk::Command>& commands) {
  ui::CallGroup& call = window.call();
  call.set_call_title(QString::fromUtf8(sample_number.data(), static_cast<qsizetype>(sample_number.size())));
  call.set_call_department(QString::fromUtf8(sample_department));
  call.set_call_timer(QStringLiteral("2:31"));
  if (value == "dialpad") commands.push(desk::NewCall{});
  call.set_declining(value == "declining");
  call.set_keypad_shown(value == "in-call-keys");
  if (value == "in-call-keys") {
    // Replaces the number set as title above: with a name there, the number moves to its own
    // field, formatted.
    call.set_call_title(QString::fromUtf8(sample_name));
    call.set_call_number(QString::fromStdString(view::format_phone_number(sample_number)));
    call.set_call_label(QStringLiteral("VIP customer"));
    call.set_dtmf_digits(QStringLiteral("1*2"));
  }
  // Two values name a state rather than a screen: `declining` becomes the ringing screen with the
  // flag set above. Other values, `dialpad` included, are themselves the screen's name.
  if (value == "in-call-keys")
    window.set_screen(ui::screen_text(ui::Screen::in_call));
  else if (value == "declining")
    window.set_screen(ui::screen_text(ui::Screen::ringing));
  else
    window.set_screen(QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())));
}

}  // namespace talvenne::shell
