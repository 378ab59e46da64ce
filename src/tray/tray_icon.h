// The tray's UI-thread part: the icon with its status dot, and showing a board's statuses on the
// tray icon, its tooltip and the menu's first line. The status itself is the view's
// (view/tray_status.h).
#pragma once

#include <QByteArray>
#include <QImage>
#include <QPointer>

#include <optional>

#include "view/tray_status.h"

class QAction;
class QSystemTrayIcon;

namespace talvenne::tray {

using view::Rgb;

// The tray objects the status is shown on. Owned by the UI thread.
struct TraySlot {
  QPointer<QSystemTrayIcon> icon;
  QPointer<QAction> status_item;
};

// UI thread: from now on the board's statuses show on the tray, starting with one that waited.
// Once the icon is gone, statuses wait on the board for the next tray.
void attach_tray(view::TrayStatusBoard& board, TraySlot slot);

// The 64 x 64 icon: the logo, with the status dot over its lower right corner when given.
// Pixels are straight (not premultiplied) RGBA.
QImage render_tray_icon(std::optional<Rgb> dot);
// The same from another SVG document; a document that does not parse leaves the canvas empty.
QImage render_tray_icon(const QByteArray& svg, std::optional<Rgb> dot);

}  // namespace talvenne::tray
