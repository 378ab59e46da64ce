// The tray's status: a label and a dot colour chosen from the agent's status and the lobby's
// connection, carried to the UI thread and shown on the tray icon, its tooltip and the menu's
// first line. A status that arrives before the tray exists waits and is applied when it is made.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QPointer>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class QAction;
class QSystemTrayIcon;

namespace talvenne::tray {

struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;

  bool operator==(const Rgb&) const = default;
};

struct TrayStatus {
  std::string label;
  Rgb colour;

  bool operator==(const TrayStatus&) const = default;
};

// "Connecting…" in grey while not connected; otherwise by the status code.
TrayStatus tray_status_for(std::string_view status, bool connected);

// Any thread: picks the status and posts it to the UI thread. Dropped when there is no UI event
// loop.
void tray_status_update(std::string_view status, bool connected);

// The tray objects the status is shown on. Owned by the UI thread.
struct TraySlot {
  QPointer<QSystemTrayIcon> icon;
  QPointer<QAction> status_item;
};

// UI thread: shows the status on the tray, or keeps it as pending while there is no tray.
void apply_tray_status(const TrayStatus& status);

// UI thread: the tray has been made; from now on statuses go to it, starting with a pending one.
void install_tray(TraySlot slot);
// UI thread: whether a tray has been installed (the window's close request asks).
bool has_tray();
// UI thread: the status waiting for the tray, if any.
std::optional<TrayStatus> pending_tray_status();

// The 64 x 64 icon: the logo, with the status dot over its lower right corner when given.
// Pixels are straight (not premultiplied) RGBA.
QImage render_tray_icon(std::optional<Rgb> dot);
// The same from another SVG document; a document that does not parse leaves the canvas empty.
QImage render_tray_icon(const QByteArray& svg, std::optional<Rgb> dot);

}  // namespace talvenne::tray
