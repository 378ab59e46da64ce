/*
 * Draws the tray icon and keeps it in step with the status board. For a status, the handler given
 * to the board in attach_tray renders a new icon in the status colour and updates the tooltip and
 * menu text. Rendering paints the logo and the optional dot on a premultiplied canvas, then
 * converts it to straight RGBA.
 */
#include "tray/tray_icon.h"

#include <QAction>
#include <QFile>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <QSystemTrayIcon>

#include <algorithm>
#include <cmath>

#include "ui/window_assets.h"

namespace talvenne::tray {

namespace {

constexpr Rgb dot_ring{0x11, 0x12, 0x14};

constexpr int icon_size = 64;

QColor to_qcolor(Rgb c) { return QColor(c.red, c.green, c.blue); }

// A file that cannot be opened gives an empty document, which the renderer treats as invalid, so
// the icon is drawn without a logo.
QByteArray logo_svg() {
  QFile file(QString::fromLatin1(ui::logo_path));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Premultiplied ARGB to straight RGBA, each channel rounded to the nearest value.
QImage to_straight_rgba(const QImage& canvas) {
  QImage out(canvas.size(), QImage::Format_RGBA8888);
  for (int y = 0; y < canvas.height(); ++y) {
    const auto* in = reinterpret_cast<const QRgb*>(canvas.constScanLine(y));
    uchar* px = out.scanLine(y);
    for (int x = 0; x < canvas.width(); ++x, px += 4) {
      const int a = qAlpha(in[x]);
      const int channels[3] = {qRed(in[x]), qGreen(in[x]), qBlue(in[x])};
      for (int i = 0; i < 3; ++i) {
        int v = channels[i];
        // Alpha 0 is handled apart because it would be the divisor below.
        if (a == 0) {
          v = 0;
        } else if (a != 255) {
          // Adding half the divisor rounds to nearest: channel 50 at alpha 200 gives (25500 + 200)
          // / 400 = 64, where the exact value is 63.75.
          v = std::clamp((2 * v * 255 + a) / (2 * a), 0, 255);
        }
        px[i] = static_cast<uchar>(v);
      }
      px[3] = static_cast<uchar>(a);
    }
  }
  return out;
}

}  // namespace

void attach_tray(view::TrayStatusBoard& board, TraySlot slot) {
  board.attach(slot.icon, [slot](const view::TrayStatus& status) {
    slot.icon->setIcon(QIcon(QPixmap::fromImage(render_tray_icon(status.colour))));
    slot.icon->setToolTip(QStringLiteral("Velmora Talvenne · ") + QString::fromStdString(status.label));
    // The menu entry is a separate object from the icon, so its pointer is checked on its own.
    if (slot.status_item) slot.status_item->setText(QString::fromStdString(status.label));
  });
}

QImage render_tray_icon(std::optional<Rgb> dot) { return render_tray_icon(logo_svg(), dot); }

QImage render_tray_icon(const QByteArray& svg, std::optional<Rgb> dot) {
  QImage canvas(icon_size, icon_size, QImage::Format_ARGB32_Premultiplied);
  canvas.fill(Qt::transparent);
  {
    // The inner scope ends the painter before the canvas is read for conversion.
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    QSvgRenderer logo(svg);
    // The logo's 512 units span the 64 pixels, with no offset.
    if (logo.isValid()) logo.render(&painter, QRectF(0, 0, icon_size, icon_size));
    if (dot) {
      painter.setPen(Qt::NoPen);
      // The ring's radius of 14 around 49 reaches 63, just inside the 64-pixel edge; the dot's
      // radius of 10 leaves 4 pixels of ring visible.
      const QPointF centre(49, 49);
      painter.setBrush(to_qcolor(dot_ring));
      painter.drawEllipse(centre, 14, 14);
      painter.setBrush(to_qcolor(*dot));
      painter.drawEllipse(centre, 10, 10);
    }
  }
  return to_straight_rgba(canvas);
}

}  // namespace talvenne::tray
