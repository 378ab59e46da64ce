/*
 * Chooses the tray's label and colour and delivers them to the started board. post_tray_status
 * chooses on the calling thread, then looks up the board on the UI thread. The board shows the
 * status through the attached tray, or holds it until attach.
 */
#include "view/tray_status.h"

#include <utility>

#include "ui_thread/post_to_ui.h"

namespace talvenne::view {

namespace {

constexpr Rgb grey{0x6B, 0x72, 0x80};
constexpr Rgb green{0x34, 0xD3, 0x99};
constexpr Rgb blue{0x60, 0xA5, 0xFA};
constexpr Rgb amber{0xFB, 0xBF, 0x24};

// Read and written on the UI thread only.
TrayStatusBoard* started_board = nullptr;

}  // namespace

TrayStatus tray_status_for(std::string_view status, bool connected) {
  if (!connected) return {"Connecting…", grey};
  if (status == "AVAILABLE") return {"Available", green};
  if (status == "BUSY" || status == "RINGING") return {"On a call", blue};
  if (status == "AWAY") return {"Away", amber};
  if (status == "WRAP_UP") return {"Wrapping up", amber};
  // An unknown or empty code lands here too.
  return {"Offline", grey};
}

TrayStatusBoard::~TrayStatusBoard() { stop(); }

void TrayStatusBoard::start() { started_board = this; }

void TrayStatusBoard::stop() {
  // A board that is no longer the started one must not clear its successor's place.
  if (started_board == this) started_board = nullptr;
}

TrayStatusBoard* TrayStatusBoard::started() { return started_board; }

void TrayStatusBoard::show(const TrayStatus& status) {
  if (!attached()) {
    // The tray object may have been destroyed without a detach, so its leftover callback is
    // dropped too.
    detach();
    // Only the latest waiting status is kept.
    pending_ = status;
    return;
  }
  show_(status);
}

void TrayStatusBoard::attach(QObject* tray, Show show) {
  tray_ = tray;
  show_ = std::move(show);
  // The exchange empties pending_ before show_ runs, so a waiting status is shown once.
  if (attached() && pending_) show_(*std::exchange(pending_, std::nullopt));
}

void TrayStatusBoard::detach() {
  tray_.clear();
  show_ = nullptr;
}

void post_tray_status(std::string_view status, bool connected) {
  ui_thread::post_to_ui_thread([s = tray_status_for(status, connected)] {
    if (TrayStatusBoard* board = TrayStatusBoard::started()) board->show(s);
  });
}

}  // namespace talvenne::view
