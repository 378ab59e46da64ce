// The rows of the main window's list models and the models that show them.
//
// Each model keeps its identity for the window's whole life. set_rows() hands it a new list and
// the model works out the difference by row key: rows that stay keep their place (a changed text
// is a dataChanged on that row), and only added or removed rows are inserted or removed, so the
// QML rows that stay keep their state (press, hover, scroll). replace_rows() drops every row and
// builds all anew. Models live on the UI thread; the entries are plain values that can be made on
// any thread and moved to it.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QString>
#include <QVariant>

#include <vector>

#include "ui/row_fields.h"

namespace talvenne::ui {

// The rows as the models hold them (fields and role names: ui/row_fields.h).
struct ModelKinds {
  using Text = QString;
  using Count = int;
};
using WaitingCallerEntry = WaitingCallerRow<ModelKinds>;
using TeamMateEntry = TeamMateRow<ModelKinds>;
using DepartmentEntry = DepartmentRow<ModelKinds>;
using RecentCallEntry = RecentCallRow<ModelKinds>;
using SearchResultEntry = SearchResultRow<ModelKinds>;

// What every row model offers QML and the by-name property writes.
class RowModel : public QAbstractListModel {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(int count READ count NOTIFY count_changed)

 public:
  using QAbstractListModel::QAbstractListModel;
  int count() const { return rowCount(); }
  // Rows given as maps (a JSON fixture, a by-name write): fields by their names, a missing field
  // takes its default, unknown keys are ignored. Updates in place like set_rows().
  virtual void set_rows_from_variant(const QVariantList& rows) = 0;

 signals:
  void count_changed();
};

template <typename Entry>
class EntryModel : public RowModel {
 public:
  using RowModel::RowModel;

  // Updates in place: kept rows stay (changed fields reported per role), the rest is inserted or
  // removed. Rows are matched by their key, the first field of their role table.
  void set_rows(std::vector<Entry> rows);
  // Drops every row and builds the list anew, as a new model would.
  void replace_rows(std::vector<Entry> rows);
  const std::vector<Entry>& rows() const { return rows_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;
  void set_rows_from_variant(const QVariantList& rows) override;

 protected:
  // Hooks for a model with nested models; each runs while the rows are being changed, before
  // the views hear of it.
  virtual void inserted(int /*first*/, int /*count*/) {}
  virtual void removed(int /*first*/, int /*count*/) {}
  virtual void changed(int /*row*/) {}
  virtual void reset() {}
  // The model of a nested list field (see is_row_list).
  virtual QVariant nested(int /*row*/, int /*field*/) const { return {}; }

  std::vector<Entry> rows_;
};

using WaitingCallerModel = EntryModel<WaitingCallerEntry>;
using TeamMateModel = EntryModel<TeamMateEntry>;
using RecentCallModel = EntryModel<RecentCallEntry>;
using SearchResultModel = EntryModel<SearchResultEntry>;

// Departments, each row with its own `callers` and `team` models, which stay with the row and
// are updated in place along with it.
class DepartmentModel final : public EntryModel<DepartmentEntry> {
 public:
  using EntryModel::EntryModel;
  WaitingCallerModel* callers(int row) const { return callers_.at(static_cast<std::size_t>(row)); }
  TeamMateModel* team(int row) const { return team_.at(static_cast<std::size_t>(row)); }

 private:
  void inserted(int first, int count) override;
  void removed(int first, int count) override;
  void changed(int row) override;
  void reset() override;
  QVariant nested(int row, int field) const override;

  std::vector<WaitingCallerModel*> callers_;
  std::vector<TeamMateModel*> team_;
};

}  // namespace talvenne::ui
