// The tray's status: a label and a dot colour chosen from the agent's status and the lobby's
// connection. The desk's statuses go to a TrayStatusBoard on the UI thread, which the tray (its
// icon, tooltip and menu line: src/tray) shows; a status that comes before the tray waits there.
#pragma once

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace talvenne::view {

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

// UI thread. The shell owns one board and starts it; while started, it is where post_tray_status
// lands (one board at a time). The tray attaches to show what it holds.
class TrayStatusBoard {
 public:
  using Show = std::function<void(const TrayStatus&)>;

  TrayStatusBoard() = default;
  ~TrayStatusBoard();
  TrayStatusBoard(const TrayStatusBoard&) = delete;
  TrayStatusBoard& operator=(const TrayStatusBoard&) = delete;

  void start();
  void stop();
  static TrayStatusBoard* started();

  // Shown at once when attached; kept as pending while nothing is attached.
  void show(const TrayStatus& status);
  // The tray, shown on through `show` while `tray` lives; a status that waited is shown at once.
  void attach(QObject* tray, Show show);
  void detach();
  // Whether a tray is there (the window's close request asks).
  bool attached() const { return !tray_.isNull() && show_; }
  const std::optional<TrayStatus>& pending() const { return pending_; }

 private:
  QPointer<QObject> tray_;
  Show show_;
  std::optional<TrayStatus> pending_;
};

// Any thread: picks the status and posts it to the started board. Dropped when no board is
// started then, or when there is no UI event loop.
void post_tray_status(std::string_view status, bool connected);

}  // namespace talvenne::view
