#include "ui/paint_threads.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>

namespace talvenne::ui {

void keep_paint_threads() {
  QThreadPool* pool = QThreadPool::globalInstance();
  pool->setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 1, paint_threads));
  // Kept once made: a paint after a quiet spell finds them there.
  pool->setExpiryTimeout(-1);
}

}  // namespace talvenne::ui
