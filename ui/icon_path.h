// The drawing behind IconImage: a path in a 24 x 24 box, filled in one colour and painted
// anti-aliased into an image, so the window needs no multisampling for its icons.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QString>

namespace talvenne::ui {

class IconPath : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString path READ path WRITE set_path NOTIFY path_changed)
  Q_PROPERTY(QColor fill READ fill WRITE set_fill NOTIFY fill_changed)
  // The box the 24 x 24 view is mapped onto, in the parent's coordinates (origin 0, 0).
  Q_PROPERTY(qreal box_width READ box_width WRITE set_box_width NOTIFY box_changed)
  Q_PROPERTY(qreal box_height READ box_height WRITE set_box_height NOTIFY box_changed)

 public:
  explicit IconPath(QQuickItem* parent = nullptr);

  QString path() const { return path_; }
  QColor fill() const { return fill_; }
  qreal box_width() const { return box_width_; }
  qreal box_height() const { return box_height_; }
  void set_path(const QString& path);
  void set_fill(const QColor& fill);
  void set_box_width(qreal width);
  void set_box_height(qreal height);

  void paint(QPainter* painter) override;

 signals:
  void path_changed();
  void fill_changed();
  void box_changed();

 private:
  // The item covers the box and whatever of the path lies outside it (the icon is not clipped).
  void place();

  QString path_;
  QColor fill_ = Qt::transparent;
  qreal box_width_ = 0;
  qreal box_height_ = 0;
  QByteArray document_;
  QRectF bounds_;  // of the path, in the 24 x 24 view
};

}  // namespace talvenne::ui
