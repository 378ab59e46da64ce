// The call group of the window's properties: the caller or callee the ringing, connecting,
// dialing and in-call screens show, the call's timer and keys, and the flags those screens
// follow (and write: `declining` on the ringing screen, `keypad_shown` in a call).
// `allow_decline` comes with the desk header, the rest with the call's own posts.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

#include "ui/window_group.h"

namespace talvenne::ui {

// Holds values and nothing more: no field is worked out from another, so whoever moves the window
// to a new call has to set each one that changes, including those left from the last call. Each
// setter passes its field, the new value and the matching signal to assign(), and QML writes take
// the same path as C++ ones. QML_ANONYMOUS lets QML use the group but not create one.
class CallGroup : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(QString call_title READ call_title WRITE set_call_title NOTIFY call_title_changed)
  Q_PROPERTY(QString call_number READ call_number WRITE set_call_number NOTIFY call_number_changed)
  Q_PROPERTY(QString call_label READ call_label WRITE set_call_label NOTIFY call_label_changed)
  Q_PROPERTY(QString call_note READ call_note WRITE set_call_note NOTIFY call_note_changed)
  Q_PROPERTY(QString call_department READ call_department WRITE set_call_department NOTIFY call_department_changed)
  Q_PROPERTY(QString call_timer READ call_timer WRITE set_call_timer NOTIFY call_timer_changed)
  Q_PROPERTY(QString dtmf_digits READ dtmf_digits WRITE set_dtmf_digits NOTIFY dtmf_digits_changed)
  Q_PROPERTY(bool allow_decline READ allow_decline WRITE set_allow_decline NOTIFY allow_decline_changed)
  Q_PROPERTY(bool declining READ declining WRITE set_declining NOTIFY declining_changed)
  Q_PROPERTY(bool muted READ muted WRITE set_muted NOTIFY muted_changed)
  Q_PROPERTY(bool recording READ recording WRITE set_recording NOTIFY recording_changed)
  Q_PROPERTY(bool keypad_shown READ keypad_shown WRITE set_keypad_shown NOTIFY keypad_shown_changed)

 public:
  using QObject::QObject;

  // The text getters return a reference to the field itself, so it shows the new text after the
  // next set. Copy it to keep the old one.
  const QString& call_title() const { return call_title_; }
  // The signal named here must be the one in the property's NOTIFY, or QML bindings would not
  // follow the change. The same holds for each setter below.
  void set_call_title(const QString& value) { assign(*this, call_title_, value, &CallGroup::call_title_changed); }
  const QString& call_number() const { return call_number_; }
  void set_call_number(const QString& value) { assign(*this, call_number_, value, &CallGroup::call_number_changed); }
  const QString& call_label() const { return call_label_; }
  void set_call_label(const QString& value) { assign(*this, call_label_, value, &CallGroup::call_label_changed); }
  const QString& call_note() const { return call_note_; }
  void set_call_note(const QString& value) { assign(*this, call_note_, value, &CallGroup::call_note_changed); }
  const QString& call_department() const { return call_department_; }
  void set_call_department(const QString& value) {
    assign(*this, call_department_, value, &CallGroup::call_department_changed);
  }
  const QString& call_timer() const { return call_timer_; }
  // The timer is finished text, not a count. Nothing in this class makes it run, so each new
  // reading has to be set from outside.
  void set_call_timer(const QString& value) { assign(*this, call_timer_, value, &CallGroup::call_timer_changed); }
  const QString& dtmf_digits() const { return dtmf_digits_; }
  // Replaces the whole text. To add a key, pass the digits so far with the new one at the end.
  void set_dtmf_digits(const QString& value) { assign(*this, dtmf_digits_, value, &CallGroup::dtmf_digits_changed); }
  bool allow_decline() const { return allow_decline_; }
  void set_allow_decline(bool value) { assign(*this, allow_decline_, value, &CallGroup::allow_decline_changed); }
  bool declining() const { return declining_; }
  // Records the flag for the screens and does not itself act on the call; the same goes for muted
  // and recording below.
  void set_declining(bool value) { assign(*this, declining_, value, &CallGroup::declining_changed); }
  bool muted() const { return muted_; }
  void set_muted(bool value) { assign(*this, muted_, value, &CallGroup::muted_changed); }
  bool recording() const { return recording_; }
  void set_recording(bool value) { assign(*this, recording_, value, &CallGroup::recording_changed); }
  bool keypad_shown() const { return keypad_shown_; }
  void set_keypad_shown(bool value) { assign(*this, keypad_shown_, value, &CallGroup::keypad_shown_changed); }

 signals:
  // The signals carry no value. A binding reads the property again through its getter.
  void call_title_changed();
  void call_number_changed();
  void call_label_changed();
  void call_note_changed();
  void call_department_changed();
  void call_timer_changed();
  void dtmf_digits_changed();
  void allow_decline_changed();
  void declining_changed();
  void muted_changed();
  void recording_changed();
  void keypad_shown_changed();

 private:
  QString call_title_;
  QString call_number_;
  QString call_label_;
  QString call_note_;
  QString call_department_;
  // Gives the timer a reading before the first set; the other texts start empty.
  QString call_timer_{QStringLiteral("00:00")};
  QString dtmf_digits_;
  // The one flag that starts true, so declining is allowed until a set says otherwise.
  bool allow_decline_ = true;
  bool declining_ = false;
  bool muted_ = false;
  bool recording_ = false;
  bool keypad_shown_ = false;
};

}  // namespace talvenne::ui
