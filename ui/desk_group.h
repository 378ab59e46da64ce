// The desk group of the window's properties: what the desk and station screens show of the agent,
// the business, the day and the queues, the desk's notes, and its two row models. The desk header
// post (view/desk_header_post.cpp) sets most of it at once.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

#include "ui/row_models.h"
#include "ui/window_group.h"

namespace talvenne::ui {

// Every value here is set on its own: a new agent_status does not bring the label, hint or action
// with it, so a caller must set them together to keep the screen consistent. The two models are
// CONSTANT properties, meaning the pointer stays the same for the group's life; changes to their
// rows reach QML through the models' own signals, not through one of this class.
class DeskGroup : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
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
  Q_PROPERTY(QString notes_text READ notes_text WRITE set_notes_text NOTIFY notes_text_changed)
  Q_PROPERTY(bool connected READ connected WRITE set_connected NOTIFY connected_changed)
  Q_PROPERTY(bool allow_call_back READ allow_call_back WRITE set_allow_call_back NOTIFY allow_call_back_changed)
  Q_PROPERTY(bool can_dial READ can_dial WRITE set_can_dial NOTIFY can_dial_changed)
  Q_PROPERTY(bool station_mode READ station_mode WRITE set_station_mode NOTIFY station_mode_changed)
  Q_PROPERTY(talvenne::ui::RowModel* departments READ departments_model CONSTANT)
  Q_PROPERTY(talvenne::ui::RowModel* recent_calls READ recent_calls_model CONSTANT)

 public:
  // Both models are made here, so departments() and recent_calls() can be used as soon as the
  // group exists. The parent, if given, owns the group.
  explicit DeskGroup(QObject* parent = nullptr);

  // They keep their identity; hand them new rows with set_rows() (in place: rows that stay keep
  // their QML instances) or replace_rows().
  DepartmentModel* departments() const { return departments_; }
  // The group keeps ownership of both models: don't delete them, and don't use the pointers after
  // the group is gone.
  RecentCallModel* recent_calls() const { return recent_calls_; }

  // The text getters hand out the field by reference, so the text seen through it changes with the
  // next set. Take a copy to compare old with new.
  const QString& agent_name() const { return agent_name_; }
  // Setters go through assign() with the signal named in the property's NOTIFY. A mismatched
  // signal would still compile, since they all have the same form, but bindings on this property
  // would miss the change.
  void set_agent_name(const QString& value) { assign(*this, agent_name_, value, &DeskGroup::agent_name_changed); }
  // Holds the status as a code, such as the starting "OFFLINE"; the wording for the screen is in
  // status_label.
  const QString& agent_status() const { return agent_status_; }
  void set_agent_status(const QString& value) { assign(*this, agent_status_, value, &DeskGroup::agent_status_changed); }
  const QString& status_label() const { return status_label_; }
  void set_status_label(const QString& value) { assign(*this, status_label_, value, &DeskGroup::status_label_changed); }
  const QString& status_hint() const { return status_hint_; }
  void set_status_hint(const QString& value) { assign(*this, status_hint_, value, &DeskGroup::status_hint_changed); }
  // An empty text is a normal value here, as for the hint: it is how both start.
  const QString& status_action() const { return status_action_; }
  void set_status_action(const QString& value) {
    assign(*this, status_action_, value, &DeskGroup::status_action_changed);
  }
  const QString& greeting() const { return greeting_; }
  void set_greeting(const QString& value) { assign(*this, greeting_, value, &DeskGroup::greeting_changed); }
  const QString& day_period() const { return day_period_; }
  // Kept apart from the greeting: setting the period does not rewrite the greeting text, nor the
  // date.
  void set_day_period(const QString& value) { assign(*this, day_period_, value, &DeskGroup::day_period_changed); }
  const QString& date_text() const { return date_text_; }
  void set_date_text(const QString& value) { assign(*this, date_text_, value, &DeskGroup::date_text_changed); }
  const QString& business_name() const { return business_name_; }
  void set_business_name(const QString& value) {
    assign(*this, business_name_, value, &DeskGroup::business_name_changed);
  }
  const QString& today_summary() const { return today_summary_; }
  // Shown as given. The summaries are whole texts, so a changed number means setting the whole
  // line again.
  void set_today_summary(const QString& value) {
    assign(*this, today_summary_, value, &DeskGroup::today_summary_changed);
  }
  const QString& queue_summary() const { return queue_summary_; }
  void set_queue_summary(const QString& value) {
    assign(*this, queue_summary_, value, &DeskGroup::queue_summary_changed);
  }
  const QString& shift_line() const { return shift_line_; }
  void set_shift_line(const QString& value) { assign(*this, shift_line_, value, &DeskGroup::shift_line_changed); }
  const QString& station_name() const { return station_name_; }
  void set_station_name(const QString& value) { assign(*this, station_name_, value, &DeskGroup::station_name_changed); }
  const QString& notes_text() const { return notes_text_; }
  // Replaces all the notes at once; there is no way here to add to them.
  void set_notes_text(const QString& value) { assign(*this, notes_text_, value, &DeskGroup::notes_text_changed); }
  bool connected() const { return connected_; }
  // Changes this flag alone. The status texts keep what they had until they are set too.
  void set_connected(bool value) { assign(*this, connected_, value, &DeskGroup::connected_changed); }
  bool allow_call_back() const { return allow_call_back_; }
  void set_allow_call_back(bool value) { assign(*this, allow_call_back_, value, &DeskGroup::allow_call_back_changed); }
  bool can_dial() const { return can_dial_; }
  // Independent of connected: losing the connection does not clear it, so a caller who wants both
  // off sets both.
  void set_can_dial(bool value) { assign(*this, can_dial_, value, &DeskGroup::can_dial_changed); }
  bool station_mode() const { return station_mode_; }
  void set_station_mode(bool value) { assign(*this, station_mode_, value, &DeskGroup::station_mode_changed); }

 signals:
  // One signal for each writable property and none for the models. They carry no value, so a
  // listener reads the getter.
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
  void notes_text_changed();
  void connected_changed();
  void allow_call_back_changed();
  void can_dial_changed();
  void station_mode_changed();

 private:
  // QML sees both models as the base RowModel, while the public getters give C++ the full types
  // with their row setters. These two can be private because the code moc generates for the
  // properties belongs to the class. The full type must be known for the conversion, hence the
  // include of row_models.h.
  RowModel* departments_model() const { return departments_; }
  RowModel* recent_calls_model() const { return recent_calls_; }

  QString agent_name_;
  // Together with connected_ being false, this gives a group that nothing has been set on yet the
  // look of an agent who is offline.
  QString agent_status_{QStringLiteral("OFFLINE")};
  QString status_label_;
  QString status_hint_;
  QString status_action_;
  // Starting texts for the time before the first set. They don't look at the clock, so the period
  // reads "morning" at any hour until it is set.
  QString greeting_{QStringLiteral("Hello")};
  QString day_period_{QStringLiteral("morning")};
  QString date_text_;
  QString business_name_;
  QString today_summary_;
  QString queue_summary_;
  QString shift_line_;
  QString station_name_;
  QString notes_text_;
  bool connected_ = false;
  // Starts true, unlike the other flags: calling back is allowed until a set turns it off, whereas
  // can_dial_ has to be turned on.
  bool allow_call_back_ = true;
  bool can_dial_ = false;
  bool station_mode_ = false;
  // No default here: the constructor's initialiser list fills both, in this order. A further
  // constructor would have to do the same or leave them pointing nowhere.
  DepartmentModel* departments_;
  RecentCallModel* recent_calls_;
};

}  // namespace talvenne::ui
