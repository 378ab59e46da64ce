#include "ui/halo_image.h"

#include <QImage>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

namespace talvenne::ui {
namespace {

// The halo's spread past the disc, as the blur it replaces reached: three deviations, in whole
// pixels.
int reach_of(qreal blur) { return blur > 0 ? int(std::ceil(blur * 1.5)) : 0; }

// A blurred disc's alpha, 0 to 255, row by row in a square `side` device pixels across.
struct Mask {
  int side = 0;
  std::vector<uchar> alpha;
};

// The disc's coverage, sampled 4 x 4 in each pixel, then blurred across and down by a normalised
// Gaussian of `deviation` device pixels cut at `taps` on each side.
std::shared_ptr<const Mask> make_mask(qreal diameter, qreal deviation, int taps, int side) {
  const double centre = side / 2.0;
  const double radius = diameter / 2;
  std::vector<double> image(size_t(side) * side, 0.0);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      int inside = 0;
      for (int sy = 0; sy < 4; ++sy) {
        for (int sx = 0; sx < 4; ++sx) {
          const double dx = x + (sx + 0.5) / 4 - centre;
          const double dy = y + (sy + 0.5) / 4 - centre;
          if (dx * dx + dy * dy <= radius * radius) ++inside;
        }
      }
      image[size_t(y) * side + x] = inside / 16.0;
    }
  }
  std::vector<double> weights(size_t(2 * taps + 1), 1.0);
  if (deviation > 0) {
    double sum = 0;
    for (int k = -taps; k <= taps; ++k) sum += weights[k + taps] = std::exp(-(k * k) / (2 * deviation * deviation));
    for (double& w : weights) w /= sum;
  }
  auto pass = [&](const std::vector<double>& from, bool across) {
    std::vector<double> to(from.size(), 0.0);
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x < side; ++x) {
        double sum = 0;
        for (int k = -taps; k <= taps; ++k) {
          const int sx = across ? x + k : x;
          const int sy = across ? y : y + k;
          if (sx >= 0 && sx < side && sy >= 0 && sy < side) sum += weights[k + taps] * from[size_t(sy) * side + sx];
        }
        to[size_t(y) * side + x] = sum;
      }
    }
    return to;
  };
  const std::vector<double> blurred = pass(pass(image, true), false);
  auto mask = std::make_shared<Mask>();
  mask->side = side;
  mask->alpha.resize(blurred.size());
  for (size_t i = 0; i < blurred.size(); ++i)
    mask->alpha[i] = uchar(std::lround(std::clamp(blurred[i], 0.0, 1.0) * 255));
  return mask;
}

// Made once for each diameter, blur and pixel ratio the window shows (a handful), on whichever
// thread paints (the render thread, where there is one); kept for the program's life.
std::shared_ptr<const Mask> mask_for(qreal diameter, qreal blur, qreal ratio) {
  static QMutex mutex;
  static std::map<std::tuple<qreal, qreal, qreal>, std::shared_ptr<const Mask>> made;
  const QMutexLocker lock(&mutex);
  auto& mask = made[{diameter, blur, ratio}];
  if (!mask) {
    const int side = int(std::lround((diameter + 2 * reach_of(blur)) * ratio));
    mask = make_mask(diameter * ratio, blur / 2 * ratio, int(std::lround(reach_of(blur) * ratio)), side);
  }
  return mask;
}

}  // namespace

HaloImage::HaloImage(QQuickItem* parent) : QQuickPaintedItem(parent) {
  // One texel to a pixel, like the icons.
  setSmooth(false);
  setAcceptedMouseButtons(Qt::NoButton);
}

int HaloImage::reach() const { return reach_of(blur_); }

void HaloImage::set_diameter(qreal diameter) {
  if (diameter == diameter_) return;
  diameter_ = diameter;
  place();
  emit shape_changed();
}

void HaloImage::set_blur(qreal blur) {
  if (blur == blur_) return;
  blur_ = blur;
  place();
  emit shape_changed();
}

void HaloImage::set_color(const QColor& color) {
  if (color == color_) return;
  color_ = color;
  update();
  emit color_changed();
}

void HaloImage::place() {
  const qreal side = diameter_ + 2 * reach();
  setImplicitSize(side, side);
  update();
}

void HaloImage::paint(QPainter* painter) {
  if (diameter_ <= 0 || color_.alpha() == 0) return;
  const qreal ratio = painter->device()->devicePixelRatioF();
  const std::shared_ptr<const Mask> mask = mask_for(diameter_, blur_, ratio);
  QImage image(mask->side, mask->side, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  const QRgb colour = color_.rgba();
  for (int y = 0; y < mask->side; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < mask->side; ++x) {
      const int a = (mask->alpha[size_t(y) * mask->side + x] * qAlpha(colour) + 127) / 255;
      line[x] = qPremultiply(qRgba(qRed(colour), qGreen(colour), qBlue(colour), a));
    }
  }
  painter->drawImage(QPointF(0, 0), image);
}

}  // namespace talvenne::ui
