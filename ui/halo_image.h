// The soft glow of the call screens' round shapes (the call buttons, the avatar, the pulsing dot):
// a disc of `diameter` in `color`, blurred by a Gaussian of deviation `blur` / 2 (`blur` as CSS
// shadows measure it), computed on the CPU and painted into an image. The window then needs no
// blur shader and no offscreen layer for it, and draws it as any other image, with either scene
// graph.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QQuickPaintedItem>

namespace talvenne::ui {

class HaloImage : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(qreal diameter READ diameter WRITE set_diameter NOTIFY shape_changed)
  Q_PROPERTY(qreal blur READ blur WRITE set_blur NOTIFY shape_changed)
  Q_PROPERTY(QColor color READ color WRITE set_color NOTIFY color_changed)
  // How far the halo spreads past the disc's edge, in whole pixels: the item's implicit size is
  // the disc's and this margin on each side.
  Q_PROPERTY(int reach READ reach NOTIFY shape_changed)

 public:
  explicit HaloImage(QQuickItem* parent = nullptr);

  qreal diameter() const { return diameter_; }
  qreal blur() const { return blur_; }
  QColor color() const { return color_; }
  int reach() const;
  void set_diameter(qreal diameter);
  void set_blur(qreal blur);
  void set_color(const QColor& color);

  void paint(QPainter* painter) override;

 signals:
  void shape_changed();
  void color_changed();

 private:
  void place();

  qreal diameter_ = 0;
  qreal blur_ = 0;
  QColor color_ = Qt::transparent;
};

}  // namespace talvenne::ui
