// The main window: the one interface between the UI markup and the rest of the program.
//
// MainWindow holds the window's 41 properties and raises its 16 callbacks as Qt signals; the
// markup (MainWindow.qml, where it is the type MainWindowObject handed to every screen as
// `main_window`) binds to it and calls the callbacks. Everything runs on the UI
// thread:
//   - properties: typed accessors (screen(), set_screen()); QObject::property and setProperty work
//     too; a write that changes nothing notifies nothing;
//   - models: departments(), recent_calls(), search_results() keep their identity; hand them new
//     rows with set_rows() (in place: rows that stay keep their QML instances) or replace_rows();
//   - callbacks: connect to the signals; a signal with no connection does nothing.
// MainWindow() alone is the object without a window (enough to test posts); create() also builds
// the QML window with the embedded faces, hidden until the shell shows it.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

#include <memory>
#include <utility>

#include "base/error.h"
#include "base/result.h"
#include "ui/row_models.h"
#include "ui/screen_names.h"

class QQmlEngine;
class QQuickWindow;

namespace talvenne::ui {

class MainWindow : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(MainWindowObject)
  QML_UNCREATABLE("the program makes the one window object")
  Q_PROPERTY(QString screen READ screen WRITE set_screen NOTIFY screen_changed)
  Q_PROPERTY(QString agent_name READ agent_name WRITE set_agent_name NOTIFY agent_name_changed)
  Q_PROPERTY(QString agent_status READ agent_status WRITE set_agent_status NOTIFY agent_status_changed)
  Q_PROPERTY(QString status_label READ status_label WRITE set_status_label NOTIFY status_label_changed)
  Q_PROPERTY(QString status_hint READ status_hint WRITE set_status_hint NOTIFY status_hint_changed)
  Q_PROPERTY(QString status_action READ status_action WRITE set_status_action NOTIFY status_action_changed)
  Q_PROPERTY(QString greeting READ greeting WRITE set_greeting NOTIFY greeting_changed)
  Q_PROPERTY(QString day_period READ day_period WRITE set_day_period NOTIFY day_period_changed)
  Q_PROPERTY(QString date_text READ date_text WRITE set_date_text NOTIFY date_text_changed)
  Q_PROPERTY(QString business_name READ business_name WRITE set_business_name NOTIFY business_name_changed)
  Q_PROPERTY(QString today_summary READ today_summary WRITE set_today_summary NOTIFY today_summary_changed)
  Q_PROPERTY(QString queue_summary READ queue_summary WRITE set_queue_summary NOTIFY queue_summary_changed)
  Q_PROPERTY(QString shift_line READ shift_line WRITE set_shift_line NOTIFY shift_line_changed)
  Q_PROPERTY(QString station_name READ station_name WRITE set_station_name NOTIFY station_name_changed)
  Q_PROPERTY(QString call_title READ call_title WRITE set_call_title NOTIFY call_title_changed)
  Q_PROPERTY(QString call_number READ call_number WRITE set_call_number NOTIFY call_number_changed)
  Q_PROPERTY(QString call_label READ call_label WRITE set_call_label NOTIFY call_label_changed)
  Q_PROPERTY(QString call_note READ call_note WRITE set_call_note NOTIFY call_note_changed)
  Q_PROPERTY(QString call_department READ call_department WRITE set_call_department NOTIFY call_department_changed)
  Q_PROPERTY(QString call_timer READ call_timer WRITE set_call_timer NOTIFY call_timer_changed)
  Q_PROPERTY(QString dtmf_digits READ dtmf_digits WRITE set_dtmf_digits NOTIFY dtmf_digits_changed)
  Q_PROPERTY(QString dial_text READ dial_text WRITE set_dial_text NOTIFY dial_text_changed)
  Q_PROPERTY(QString dial_display READ dial_display WRITE set_dial_display NOTIFY dial_display_changed)
  Q_PROPERTY(QString dial_notice READ dial_notice WRITE set_dial_notice NOTIFY dial_notice_changed)
  Q_PROPERTY(
      QString caller_line_label READ caller_line_label WRITE set_caller_line_label NOTIFY caller_line_label_changed)
  Q_PROPERTY(QString engine_host READ engine_host WRITE set_engine_host NOTIFY engine_host_changed)
  Q_PROPERTY(QString pairing_error READ pairing_error WRITE set_pairing_error NOTIFY pairing_error_changed)
  Q_PROPERTY(QString notes_text READ notes_text WRITE set_notes_text NOTIFY notes_text_changed)
  Q_PROPERTY(bool connected READ connected WRITE set_connected NOTIFY connected_changed)
  Q_PROPERTY(bool allow_call_back READ allow_call_back WRITE set_allow_call_back NOTIFY allow_call_back_changed)
  Q_PROPERTY(bool allow_decline READ allow_decline WRITE set_allow_decline NOTIFY allow_decline_changed)
  Q_PROPERTY(bool can_dial READ can_dial WRITE set_can_dial NOTIFY can_dial_changed)
  Q_PROPERTY(bool station_mode READ station_mode WRITE set_station_mode NOTIFY station_mode_changed)
  Q_PROPERTY(bool declining READ declining WRITE set_declining NOTIFY declining_changed)
  Q_PROPERTY(bool muted READ muted WRITE set_muted NOTIFY muted_changed)
  Q_PROPERTY(bool recording READ recording WRITE set_recording NOTIFY recording_changed)
  Q_PROPERTY(bool keypad_shown READ keypad_shown WRITE set_keypad_shown NOTIFY keypad_shown_changed)
  Q_PROPERTY(bool pairing_busy READ pairing_busy WRITE set_pairing_busy NOTIFY pairing_busy_changed)
  Q_PROPERTY(talvenne::ui::RowModel* departments READ departments_model CONSTANT)
  Q_PROPERTY(talvenne::ui::RowModel* recent_calls READ recent_calls_model CONSTANT)
  Q_PROPERTY(talvenne::ui::RowModel* search_results READ search_results_model CONSTANT)

 public:
  explicit MainWindow(QObject* parent = nullptr);
  ~MainWindow() override;

  // The window object with its QML window, created hidden. Needs the application object; the
  // UI toolkit's error when the markup or a face cannot be loaded. The window starts on the
  // object's default screen, the desk, so it never shows without one.
  static Result<std::unique_ptr<MainWindow>> create();

  // The toolkit window, or null for an object made without create().
  QQuickWindow* window() const { return window_.get(); }
  QQmlEngine* engine() const { return engine_.get(); }

  // Set when a close request without a tray icon minimised the window, so the next show restores
  // it (view::show_main_window takes it).
  void set_restore_on_show(bool restore) { restore_on_show_ = restore; }
  bool restore_on_show() const { return restore_on_show_; }
  bool take_restore_on_show() { return std::exchange(restore_on_show_, false); }

  DepartmentModel* departments() const { return departments_; }
  RecentCallModel* recent_calls() const { return recent_calls_; }
  SearchResultModel* search_results() const { return search_results_; }

  const QString& screen() const { return screen_; }
  void set_screen(const QString& value) { assign(screen_, value, &MainWindow::screen_changed); }
  const QString& agent_name() const { return agent_name_; }
  void set_agent_name(const QString& value) { assign(agent_name_, value, &MainWindow::agent_name_changed); }
  const QString& agent_status() const { return agent_status_; }
  void set_agent_status(const QString& value) { assign(agent_status_, value, &MainWindow::agent_status_changed); }
  const QString& status_label() const { return status_label_; }
  void set_status_label(const QString& value) { assign(status_label_, value, &MainWindow::status_label_changed); }
  const QString& status_hint() const { return status_hint_; }
  void set_status_hint(const QString& value) { assign(status_hint_, value, &MainWindow::status_hint_changed); }
  const QString& status_action() const { return status_action_; }
  void set_status_action(const QString& value) { assign(status_action_, value, &MainWindow::status_action_changed); }
  const QString& greeting() const { return greeting_; }
  void set_greeting(const QString& value) { assign(greeting_, value, &MainWindow::greeting_changed); }
  const QString& day_period() const { return day_period_; }
  void set_day_period(const QString& value) { assign(day_period_, value, &MainWindow::day_period_changed); }
  const QString& date_text() const { return date_text_; }
  void set_date_text(const QString& value) { assign(date_text_, value, &MainWindow::date_text_changed); }
  const QString& business_name() const { return business_name_; }
  void set_business_name(const QString& value) { assign(business_name_, value, &MainWindow::business_name_changed); }
  const QString& today_summary() const { return today_summary_; }
  void set_today_summary(const QString& value) { assign(today_summary_, value, &MainWindow::today_summary_changed); }
  const QString& queue_summary() const { return queue_summary_; }
  void set_queue_summary(const QString& value) { assign(queue_summary_, value, &MainWindow::queue_summary_changed); }
  const QString& shift_line() const { return shift_line_; }
  void set_shift_line(const QString& value) { assign(shift_line_, value, &MainWindow::shift_line_changed); }
  const QString& station_name() const { return station_name_; }
  void set_station_name(const QString& value) { assign(station_name_, value, &MainWindow::station_name_changed); }
  const QString& call_title() const { return call_title_; }
  void set_call_title(const QString& value) { assign(call_title_, value, &MainWindow::call_title_changed); }
  const QString& call_number() const { return call_number_; }
  void set_call_number(const QString& value) { assign(call_number_, value, &MainWindow::call_number_changed); }
  const QString& call_label() const { return call_label_; }
  void set_call_label(const QString& value) { assign(call_label_, value, &MainWindow::call_label_changed); }
  const QString& call_note() const { return call_note_; }
  void set_call_note(const QString& value) { assign(call_note_, value, &MainWindow::call_note_changed); }
  const QString& call_department() const { return call_department_; }
  void set_call_department(const QString& value) {
    assign(call_department_, value, &MainWindow::call_department_changed);
  }
  const QString& call_timer() const { return call_timer_; }
  void set_call_timer(const QString& value) { assign(call_timer_, value, &MainWindow::call_timer_changed); }
  const QString& dtmf_digits() const { return dtmf_digits_; }
  void set_dtmf_digits(const QString& value) { assign(dtmf_digits_, value, &MainWindow::dtmf_digits_changed); }
  const QString& dial_text() const { return dial_text_; }
  void set_dial_text(const QString& value) { assign(dial_text_, value, &MainWindow::dial_text_changed); }
  const QString& dial_display() const { return dial_display_; }
  void set_dial_display(const QString& value) { assign(dial_display_, value, &MainWindow::dial_display_changed); }
  const QString& dial_notice() const { return dial_notice_; }
  void set_dial_notice(const QString& value) { assign(dial_notice_, value, &MainWindow::dial_notice_changed); }
  const QString& caller_line_label() const { return caller_line_label_; }
  void set_caller_line_label(const QString& value) {
    assign(caller_line_label_, value, &MainWindow::caller_line_label_changed);
  }
  const QString& engine_host() const { return engine_host_; }
  void set_engine_host(const QString& value) { assign(engine_host_, value, &MainWindow::engine_host_changed); }
  const QString& pairing_error() const { return pairing_error_; }
  void set_pairing_error(const QString& value) { assign(pairing_error_, value, &MainWindow::pairing_error_changed); }
  const QString& notes_text() const { return notes_text_; }
  void set_notes_text(const QString& value) { assign(notes_text_, value, &MainWindow::notes_text_changed); }
  bool connected() const { return connected_; }
  void set_connected(bool value) { assign(connected_, value, &MainWindow::connected_changed); }
  bool allow_call_back() const { return allow_call_back_; }
  void set_allow_call_back(bool value) { assign(allow_call_back_, value, &MainWindow::allow_call_back_changed); }
  bool allow_decline() const { return allow_decline_; }
  void set_allow_decline(bool value) { assign(allow_decline_, value, &MainWindow::allow_decline_changed); }
  bool can_dial() const { return can_dial_; }
  void set_can_dial(bool value) { assign(can_dial_, value, &MainWindow::can_dial_changed); }
  bool station_mode() const { return station_mode_; }
  void set_station_mode(bool value) { assign(station_mode_, value, &MainWindow::station_mode_changed); }
  bool declining() const { return declining_; }
  void set_declining(bool value) { assign(declining_, value, &MainWindow::declining_changed); }
  bool muted() const { return muted_; }
  void set_muted(bool value) { assign(muted_, value, &MainWindow::muted_changed); }
  bool recording() const { return recording_; }
  void set_recording(bool value) { assign(recording_, value, &MainWindow::recording_changed); }
  bool keypad_shown() const { return keypad_shown_; }
  void set_keypad_shown(bool value) { assign(keypad_shown_, value, &MainWindow::keypad_shown_changed); }
  bool pairing_busy() const { return pairing_busy_; }
  void set_pairing_busy(bool value) { assign(pairing_busy_, value, &MainWindow::pairing_busy_changed); }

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

  // Property change notifications.
  void screen_changed();
  void agent_name_changed();
  void agent_status_changed();
  void status_label_changed();
  void status_hint_changed();
  void status_action_changed();
  void greeting_changed();
  void day_period_changed();
  void date_text_changed();
  void business_name_changed();
  void today_summary_changed();
  void queue_summary_changed();
  void shift_line_changed();
  void station_name_changed();
  void call_title_changed();
  void call_number_changed();
  void call_label_changed();
  void call_note_changed();
  void call_department_changed();
  void call_timer_changed();
  void dtmf_digits_changed();
  void dial_text_changed();
  void dial_display_changed();
  void dial_notice_changed();
  void caller_line_label_changed();
  void engine_host_changed();
  void pairing_error_changed();
  void notes_text_changed();
  void connected_changed();
  void allow_call_back_changed();
  void allow_decline_changed();
  void can_dial_changed();
  void station_mode_changed();
  void declining_changed();
  void muted_changed();
  void recording_changed();
  void keypad_shown_changed();
  void pairing_busy_changed();

 private:
  template <typename T>
  void assign(T& field, const T& value, void (MainWindow::*notify)()) {
    if (field == value) return;
    field = value;
    emit(this->*notify)();
  }
  RowModel* departments_model() const { return departments_; }
  RowModel* recent_calls_model() const { return recent_calls_; }
  RowModel* search_results_model() const { return search_results_; }

  QString screen_ = screen_text(Screen::idle);
  QString agent_name_;
  QString agent_status_{QStringLiteral("OFFLINE")};
  QString status_label_;
  QString status_hint_;
  QString status_action_;
  QString greeting_{QStringLiteral("Hello")};
  QString day_period_{QStringLiteral("morning")};
  QString date_text_;
  QString business_name_;
  QString today_summary_;
  QString queue_summary_;
  QString shift_line_;
  QString station_name_;
  QString call_title_;
  QString call_number_;
  QString call_label_;
  QString call_note_;
  QString call_department_;
  QString call_timer_{QStringLiteral("00:00")};
  QString dtmf_digits_;
  QString dial_text_;
  QString dial_display_;
  QString dial_notice_;
  QString caller_line_label_;
  QString engine_host_;
  QString pairing_error_;
  QString notes_text_;
  bool connected_ = false;
  bool allow_call_back_ = true;
  bool allow_decline_ = true;
  bool can_dial_ = false;
  bool station_mode_ = false;
  bool declining_ = false;
  bool muted_ = false;
  bool recording_ = false;
  bool keypad_shown_ = false;
  bool pairing_busy_ = false;
  bool restore_on_show_ = false;
  DepartmentModel* departments_;
  RecentCallModel* recent_calls_;
  SearchResultModel* search_results_;
  std::unique_ptr<QQmlEngine> engine_;
  std::unique_ptr<QQuickWindow> window_;
};

}  // namespace talvenne::ui
