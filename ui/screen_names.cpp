/*
 * Copies a screen's name from the shared table into a new QString.
 */
#include "ui/screen_names.h"

namespace talvenne::ui {

QString screen_text(Screen screen) {
  const std::string_view name = screen_name(screen);
  return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

}  // namespace talvenne::ui
