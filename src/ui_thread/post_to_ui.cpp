#include "ui_thread/post_to_ui.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace talvenne::ui_thread {

bool post_to_ui_thread(std::function<void()> work) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) return false;
  // The application object lives on the UI thread, so its queue is the UI event loop's; events
  // posted to one receiver run in the order they were posted.
  return QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

}  // namespace talvenne::ui_thread
