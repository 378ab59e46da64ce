#include "view/window_showing.h"

#include <QWindow>

namespace talvenne::view {

void show_window(QWindow& window, bool restore) {
  // A minimised window comes back only through a hide; a plain show would leave it iconic.
  if (restore) window.hide();
  window.setWindowStates(window.windowStates() & ~Qt::WindowMinimized);
  window.show();
  // show() alone does not bring an already shown window to the front.
  window.raise();
  window.requestActivate();
}

}  // namespace talvenne::view
