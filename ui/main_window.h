// The main window: the one interface between the UI markup and the rest of the program.
//
// MainWindow holds the window's properties and raises its callbacks as Qt signals; the
// markup (MainWindow.qml, where it is the type MainWindowObject handed to every screen as
// `main_window`) binds to it and calls the callbacks. The window's own property is the screen
// shown; the others sit on one constant child object per screen group, each a property of the
// window: `desk` (ui/desk_group.h), `call`, `dial_pad` and `pairing` (`main_window.call.muted`).
// Everything runs on the UI thread:
//   - properties: typed accessors (screen(), desk().set_agent_name()); QObject::property and
//     setProperty work too; a write that changes nothing notifies nothing;
//   - models: desk().departments(), desk().recent_calls(), dial_pad().search_results();
//   - callbacks: connect to the signals; a signal with no connection does nothing.
// MainWindow() alone is the object without a window (enough to test posts); create() also builds
// the QML window with the embedded faces, hidden until the shell shows it.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <utility>

#include "base/error.h"
#include "base/result.h"
#include "ui/call_group.h"
#include "ui/desk_group.h"
#include "ui/dial_pad_group.h"
#include "ui/pairing_group.h"
#include "ui/screen_names.h"
#include "ui/window_group.h"

class QQmlEngine;
class QQuickWindow;

namespace talvenne::ui {

class MainWindow : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(MainWindowObject)
  QML_UNCREATABLE("the program makes the one window object")
  Q_PROPERTY(QString screen READ screen WRITE set_screen NOTIFY screen_changed)
  Q_PROPERTY(talvenne::ui::DeskGroup* desk READ desk_group CONSTANT)
  Q_PROPERTY(talvenne::ui::CallGroup* call READ call_group CONSTANT)
  Q_PROPERTY(talvenne::ui::DialPadGroup* dial_pad READ dial_pad_group CONSTANT)
  Q_PROPERTY(talvenne::ui::PairingGroup* pairing READ pairing_group CONSTANT)

 public:
  explicit MainWindow(QObject* parent = nullptr);
  ~MainWindow() override;

  // The window object with its QML window, created hidden. Needs the application object; the
  // UI toolkit's error when the markup or a face cannot be loaded. The window starts on the
  // object's default screen, the desk, so it never shows without one, unless `before_markup`
  // (called on the object once its markup has loaded, just before that markup is made) has set
  // another: the screen made then is the one the first frame shows.
  static Result<std::unique_ptr<MainWindow>> create(const std::function<void(MainWindow&)>& before_markup = {});

  // The toolkit window, or null for an object made without create().
  QQuickWindow* window() const { return window_.get(); }
  QQmlEngine* engine() const { return engine_.get(); }

  // Set when a close request without a tray icon minimised the window, so the next show restores
  // it (view::show_main_window takes it).
  void set_restore_on_show(bool restore) { restore_on_show_ = restore; }
  bool restore_on_show() const { return restore_on_show_; }
  bool take_restore_on_show() { return std::exchange(restore_on_show_, false); }

  const QString& screen() const { return screen_; }
  void set_screen(const QString& value) { assign(*this, screen_, value, &MainWindow::screen_changed); }

  // The groups: made with the window, they last as long as it does.
  DeskGroup& desk() const { return *desk_; }
  CallGroup& call() const { return *call_; }
  DialPadGroup& dial_pad() const { return *dial_pad_; }
  PairingGroup& pairing() const { return *pairing_; }

 signals:
  // The callbacks.
  void accept_call();
  void decline_call(const QString& reason);
  void hang_up();
  void toggle_mute();
  void send_dtmf(const QString& key);
  void set_available();
  void take_caller(const QString& call_id);
  void call_back(const QString& action);
  void new_call();
  void end_shift();
  void sign_out();
  void quit();
  void dial_pad_key(const QString& key);
  void close_dial_pad();
  void next_caller_line();
  void submit_pairing_code(const QString& code);

  // The screen's change notification (the groups raise their own).
  void screen_changed();

 private:
  DeskGroup* desk_group() const { return desk_; }
  CallGroup* call_group() const { return call_; }
  DialPadGroup* dial_pad_group() const { return dial_pad_; }
  PairingGroup* pairing_group() const { return pairing_; }

  QString screen_ = screen_text(Screen::idle);
  bool restore_on_show_ = false;
  DeskGroup* desk_;
  CallGroup* call_;
  DialPadGroup* dial_pad_;
  PairingGroup* pairing_;
  std::unique_ptr<QQmlEngine> engine_;
  std::unique_ptr<QQuickWindow> window_;
};

}  // namespace talvenne::ui
