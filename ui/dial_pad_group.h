// The dial pad group of the window's properties: what the agent typed, how it shows, the notice
// under it, the caller line a call goes out on, and the search results as a row model.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

#include "ui/row_models.h"
#include "ui/window_group.h"

namespace talvenne::ui {

class DialPadGroup : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(QString dial_text READ dial_text WRITE set_dial_text NOTIFY dial_text_changed)
  Q_PROPERTY(QString dial_display READ dial_display WRITE set_dial_display NOTIFY dial_display_changed)
  Q_PROPERTY(QString dial_notice READ dial_notice WRITE set_dial_notice NOTIFY dial_notice_changed)
  Q_PROPERTY(
      QString caller_line_label READ caller_line_label WRITE set_caller_line_label NOTIFY caller_line_label_changed)
  Q_PROPERTY(talvenne::ui::RowModel* search_results READ search_results_model CONSTANT)

 public:
  explicit DialPadGroup(QObject* parent = nullptr);

  // Keeps its identity, like the desk's models.
  SearchResultModel* search_results() const { return search_results_; }

  const QString& dial_text() const { return dial_text_; }
  void set_dial_text(const QString& value) { assign(*this, dial_text_, value, &DialPadGroup::dial_text_changed); }
  const QString& dial_display() const { return dial_display_; }
  void set_dial_display(const QString& value) {
    assign(*this, dial_display_, value, &DialPadGroup::dial_display_changed);
  }
  const QString& dial_notice() const { return dial_notice_; }
  void set_dial_notice(const QString& value) { assign(*this, dial_notice_, value, &DialPadGroup::dial_notice_changed); }
  const QString& caller_line_label() const { return caller_line_label_; }
  void set_caller_line_label(const QString& value) {
    assign(*this, caller_line_label_, value, &DialPadGroup::caller_line_label_changed);
  }

 signals:
  void dial_text_changed();
  void dial_display_changed();
  void dial_notice_changed();
  void caller_line_label_changed();

 private:
  RowModel* search_results_model() const { return search_results_; }

  QString dial_text_;
  QString dial_display_;
  QString dial_notice_;
  QString caller_line_label_;
  SearchResultModel* search_results_;
};

}  // namespace talvenne::ui
