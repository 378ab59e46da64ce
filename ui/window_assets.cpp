#include "ui/window_assets.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPixmap>
#include <QResource>
#include <QSvgRenderer>

#include <mutex>

namespace talvenne::ui {

const char* const inter_face_paths[4] = {
    ":/talvenne/fonts/Inter-Regular.ttf",
    ":/talvenne/fonts/Inter-Medium.ttf",
    ":/talvenne/fonts/Inter-SemiBold.ttf",
    ":/talvenne/fonts/Inter-Bold.ttf",
};
const char* const logo_path = ":/talvenne/assets/logo.svg";

Result<void> register_inter_faces() {
  // The font database is global: a second window (tests make many) reuses the faces.
  static std::mutex lock;
  static bool registered = false;
  std::lock_guard guard(lock);
  if (registered) return {};
  for (const char* path : inter_face_paths) {
    // The faces are compiled in uncompressed: the font database reads them where they lie
    // rather than keeping a copy of each on the heap.
    const QResource face{QString::fromLatin1(path)};
    const QByteArray data = face.compressionAlgorithm() == QResource::NoCompression
                                ? QByteArray::fromRawData(reinterpret_cast<const char*>(face.data()), face.size())
                                : face.uncompressedData();
    if (data.isEmpty() || QFontDatabase::addApplicationFontFromData(data) < 0) {
      return error_from_ui_error(std::string("the font face ") + path + " was refused");
    }
  }
  registered = true;
  return {};
}

QIcon logo_icon() {
  QSvgRenderer renderer{QString::fromLatin1(logo_path)};
  QIcon icon;
  if (!renderer.isValid()) return icon;
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace talvenne::ui
