#include "ui/icon_path.h"

#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

namespace talvenne::ui {
namespace {

constexpr qreal view_size = 24;
const QString element_id = QStringLiteral("icon");

// A document of the one path, filled with the non-zero rule and no outline.
QByteArray svg_document(const QString& path, const QColor& fill) {
  QString escaped = path.toHtmlEscaped();
  return QStringLiteral(
             "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\" width=\"24\" height=\"24\">"
             "<path id=\"icon\" d=\"%1\" fill=\"%2\" fill-opacity=\"%3\" fill-rule=\"nonzero\" stroke=\"none\"/></svg>")
      .arg(escaped, fill.name(QColor::HexRgb), QString::number(fill.alphaF()))
      .toUtf8();
}

}  // namespace

IconPath::IconPath(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  // Drawn one texel to a pixel: sampled as it is, not blurred across pixels where the icon sits
  // between two (the icon lands within half a pixel of its place).
  setSmooth(false);
  setAcceptedMouseButtons(Qt::NoButton);
}

void IconPath::set_path(const QString& path) {
  if (path == path_) return;
  path_ = path;
  place();
  emit path_changed();
}

void IconPath::set_fill(const QColor& fill) {
  if (fill == fill_) return;
  fill_ = fill;
  place();
  emit fill_changed();
}

void IconPath::set_box_width(qreal width) {
  if (width == box_width_) return;
  box_width_ = width;
  place();
  emit box_changed();
}

void IconPath::set_box_height(qreal height) {
  if (height == box_height_) return;
  box_height_ = height;
  place();
  emit box_changed();
}

void IconPath::place() {
  document_.clear();
  bounds_ = QRectF();
  if (!path_.isEmpty() && fill_.alpha() > 0) {
    document_ = svg_document(path_, fill_);
    QSvgRenderer renderer(document_);
    if (renderer.isValid()) bounds_ = renderer.boundsOnElement(element_id);
  }
  const qreal sx = box_width_ / view_size;
  const qreal sy = box_height_ / view_size;
  // Whole pixels around the box and the path, so the image lands on the pixel grid.
  const QRectF covered =
      QRectF(0, 0, box_width_, box_height_)
          .united(QRectF(bounds_.x() * sx, bounds_.y() * sy, bounds_.width() * sx, bounds_.height() * sy));
  const qreal left = std::floor(covered.left());
  const qreal top = std::floor(covered.top());
  setPosition(QPointF(left, top));
  setSize(QSizeF(std::ceil(covered.right()) - left, std::ceil(covered.bottom()) - top));
  update();
}

void IconPath::paint(QPainter* painter) {
  if (document_.isEmpty() || bounds_.isEmpty()) return;
  QSvgRenderer renderer(document_);
  if (!renderer.isValid()) return;
  const qreal sx = box_width_ / view_size;
  const qreal sy = box_height_ / view_size;
  painter->setRenderHint(QPainter::Antialiasing);
  // The element's bounds, in the item's coordinates: the view mapped onto the box, less the
  // item's own offset.
  const QRectF target((bounds_.x() * sx) - x(), (bounds_.y() * sy) - y(), bounds_.width() * sx, bounds_.height() * sy);
  renderer.render(painter, element_id, target);
}

}  // namespace talvenne::ui
