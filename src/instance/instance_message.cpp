/*
 * Acts on one handed-over line: it raises the window first, then puts a pairing link through
 * checks that end in the mailbox or in an error on the pairing screen.
 */
#include "instance/instance_message.h"

#include "instance/deep_link.h"
#include "ui/main_window.h"
#include "ui/screen_names.h"
#include "view/posts.h"

namespace talvenne::instance {

void handle_instance_message(ui::MainWindow& window, std::string_view line, std::string_view trimmed_engine_url,
                             const Mailbox<std::string>& pairing_codes) {
  view::show_main_window(window);
  if (line.size() < 5 || !line.starts_with("pair ")) return;
  // "pair " is 5 characters long, so the rest is the link.
  auto link = parse_pair_link(line.substr(5));
  if (!link) return;
  if (window.screen() != ui::screen_text(ui::Screen::pairing)) return;
  if (same_backend_host(link->host, trimmed_engine_url))
    pairing_codes.push(std::move(link->code));
  else
    window.pairing().set_pairing_error(QString::fromStdString(other_engine_notice(link->host)));
}

}  // namespace talvenne::instance
