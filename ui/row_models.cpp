/*
 * Feeds row lists to Qt's views as the smallest set of change notices. Variant maps are first
 * turned into typed entries through the role table, then set_rows pairs old and new rows by key
 * and removes, inserts and updates in that order, calling a hook at each step. The department
 * model uses those hooks to keep its two lists of nested models index for index with the rows. A
 * role number is Qt::UserRole plus the field's place in the role table, in reading, naming and
 * change notices alike.
 */
#include "ui/row_models.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "ui/row_diff.h"

namespace talvenne::ui {
namespace {

// Declared early because the three readers recurse: a list reads its entries, an entry its fields,
// and a field that is itself a list reads entries again.
template <typename Entry>
std::vector<Entry> entries_from(const QVariantList& list);

// A field read from a row map by its role name; a missing or unreadable value gives the default.
template <typename Value>
Value value_from(const QVariant& value) {
  if constexpr (is_row_list<Value>::value) {
    return entries_from<typename Value::value_type>(value.toList());
  } else {
    return value.value<Value>();
  }
}

template <typename Entry>
Entry entry_from(const QVariantMap& map) {
  Entry entry;
  for_each_role<Entry>([&](const auto& r) {
    using Value = typename std::decay_t<decltype(r)>::Type;
    // The name is a string_view, so its length is passed along instead of relying on a terminator.
    const auto found = map.constFind(QLatin1String(r.name.data(), static_cast<qsizetype>(r.name.size())));
    if (found != map.constEnd()) entry.*(r.member) = value_from<Value>(*found);
  });
  return entry;
}

template <typename Entry>
std::vector<Entry> entries_from(const QVariantList& list) {
  std::vector<Entry> rows;
  rows.reserve(static_cast<std::size_t>(list.size()));
  // An item that is not a map reads as an empty one and still yields a row of defaults, so
  // positions match the list given.
  for (const QVariant& item : list) rows.push_back(entry_from<Entry>(item.toMap()));
  return rows;
}

// Returns a reference into the entry, valid only while the entry stays put. The first role of each
// row type here is a text.
template <typename Entry>
const QString& key_of(const Entry& entry) {
  return entry.*(std::get<0>(row_roles<Entry>).member);
}

// Whether both lists hold the same keys in the same order: the usual post, where only texts move.
template <typename Entry>
bool same_keys(const std::vector<Entry>& a, const std::vector<Entry>& b) {
  // The four-iterator form also compares lengths, so a list that merely extends the other is not
  // equal.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const Entry& x, const Entry& y) { return key_of(x) == key_of(y); });
}

// The field's type is known only inside the visitor, so the answer is carried out through a flag;
// an index past the table leaves it false.
template <typename Entry>
bool is_nested(int field) {
  bool nested = false;
  with_role<Entry>(static_cast<std::size_t>(field),
                   [&](const auto& r) { nested = is_row_list<typename std::decay_t<decltype(r)>::Type>::value; });
  return nested;
}

// A value field as QML reads it; nested lists are the model's own to give.
template <typename Entry>
QVariant value_of(const Entry& entry, int field) {
  QVariant value;
  with_role<Entry>(static_cast<std::size_t>(field), [&](const auto& r) {
    if constexpr (!is_row_list<typename std::decay_t<decltype(r)>::Type>::value) {
      value = QVariant::fromValue(entry.*(r.member));
    }
  });
  return value;
}

// The roles whose value differs between two rows.
template <typename Entry>
QList<int> changed_roles(const Entry& before, const Entry& after) {
  QList<int> roles;
  int field = 0;
  for_each_role<Entry>([&](const auto& r) {
    if constexpr (!is_row_list<typename std::decay_t<decltype(r)>::Type>::value) {
      if (before.*(r.member) != after.*(r.member)) roles.push_back(Qt::UserRole + field);
    }
    // Nested lists are skipped above but still counted, so later roles keep their numbers: in a
    // department row `callers` is 3 and `has_team` stays 4.
    ++field;
  });
  return roles;
}

}  // namespace

template <typename Entry>
int EntryModel<Entry>::rowCount(const QModelIndex& parent) const {
  // A flat list: only the invisible root has rows, so a valid parent has none.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

template <typename Entry>
QVariant EntryModel<Entry>::data(const QModelIndex& index, int role) const {
  // Built-in roles lie below Qt::UserRole and come out negative: Qt::DisplayRole is 0, giving
  // -256, and gets an invalid value.
  const int field = role - Qt::UserRole;
  if (!index.isValid() || index.row() >= rowCount() || field < 0 || field >= static_cast<int>(role_count<Entry>)) {
    return {};
  }
  if (is_nested<Entry>(field)) return nested(index.row(), field);
  return value_of(rows_[static_cast<std::size_t>(index.row())], field);
}

template <typename Entry>
QHash<int, QByteArray> EntryModel<Entry>::roleNames() const {
  QHash<int, QByteArray> roles;
  int field = 0;
  for_each_role<Entry>([&](const auto& r) {
    roles.insert(Qt::UserRole + field++, QByteArray(r.name.data(), static_cast<qsizetype>(r.name.size())));
  });
  return roles;
}

template <typename Entry>
void EntryModel<Entry>::set_rows(std::vector<Entry> next) {
  // Taken before any change, since the size passes through other values while rows go and come.
  const int before = rowCount();
  std::vector<std::pair<int, int>> kept;
  // With the keys unchanged each row pairs with itself, which spares the key copies and the diff.
  if (same_keys(rows_, next)) {
    kept.reserve(next.size());
    for (int i = 0; i < static_cast<int>(next.size()); ++i) kept.emplace_back(i, i);
  } else {
    std::vector<QString> old_keys;
    std::vector<QString> new_keys;
    old_keys.reserve(rows_.size());
    new_keys.reserve(next.size());
    for (const Entry& e : rows_) old_keys.push_back(key_of(e));
    for (const Entry& e : next) new_keys.push_back(key_of(e));
    kept = kept_rows(old_keys, new_keys);
  }

  std::vector<bool> stays(rows_.size(), false);
  std::vector<bool> fresh(next.size(), true);
  for (const auto& [from, to] : kept) {
    stays[static_cast<std::size_t>(from)] = true;
    fresh[static_cast<std::size_t>(to)] = false;
  }

  // Removals from the end, so the indices of the runs still to go do not move.
  for (int i = static_cast<int>(rows_.size()) - 1; i >= 0;) {
    if (stays[static_cast<std::size_t>(i)]) {
      --i;
      continue;
    }
    // Going from A B C D to A X C, row 3 is removed first and then row 1, leaving A C; X is then
    // inserted at 1.
    const int last = i;
    while (i >= 0 && !stays[static_cast<std::size_t>(i)]) --i;
    const int first = i + 1;
    beginRemoveRows({}, first, last);
    rows_.erase(rows_.begin() + first, rows_.begin() + last + 1);
    // The hook runs after the rows are erased but before views are told, so nested models are
    // already in step when a view reads again.
    removed(first, last - first + 1);
    endRemoveRows();
  }
  // The kept rows are now in order at the front; new rows go in at their final places.
  for (int j = 0; j < static_cast<int>(next.size());) {
    if (!fresh[static_cast<std::size_t>(j)]) {
      ++j;
      continue;
    }
    const int first = j;
    while (j < static_cast<int>(next.size()) && fresh[static_cast<std::size_t>(j)]) ++j;
    beginInsertRows({}, first, j - 1);
    // Only new rows are moved out of `next`; the kept ones stay whole there for the comparison
    // below.
    rows_.insert(rows_.begin() + first, std::make_move_iterator(next.begin() + first),
                 std::make_move_iterator(next.begin() + j));
    inserted(first, j - first);
    endInsertRows();
  }
  // Changed rows are reported in runs of neighbours that changed the same roles: a tick that
  // moves every waiting time is one notice for the list, where a view handles each notice by
  // looking through all the rows it shows.
  int run_first = -1;
  int run_last = -1;
  QList<int> run_roles;
  // A run_first of -1 means no open run, so the closing call does nothing when no row changed.
  const auto report_run = [&] {
    if (run_first >= 0) emit dataChanged(index(run_first), index(run_last), run_roles);
    run_first = -1;
  };
  for (const auto& [from, to] : kept) {
    (void)from;
    Entry& row = rows_[static_cast<std::size_t>(to)];
    Entry& incoming = next[static_cast<std::size_t>(to)];
    if (row == incoming) continue;
    // The roles are worked out before the move overwrites the old values, and the hook comes after
    // it because it reads the new row.
    QList<int> roles = changed_roles(row, incoming);
    row = std::move(incoming);
    changed(to);
    if (roles.isEmpty()) continue;  // only a nested list changed, and reported itself
    // If rows 2, 3 and 5 change the same role, the notices are 2 to 3 and then 5.
    if (run_first >= 0 && to == run_last + 1 && roles == run_roles) {
      run_last = to;
      continue;
    }
    report_run();
    run_first = run_last = to;
    run_roles = std::move(roles);
  }
  report_run();
  if (rowCount() != before) emit count_changed();
}

template <typename Entry>
void EntryModel<Entry>::replace_rows(std::vector<Entry> next) {
  const int before = rowCount();
  beginResetModel();
  rows_ = std::move(next);
  // The hook reads the new rows, so it follows the assignment, and it stays inside the reset so
  // views never meet stale nested models.
  reset();
  endResetModel();
  if (rowCount() != before) emit count_changed();
}

template <typename Entry>
void EntryModel<Entry>::set_rows_from_variant(const QVariantList& rows) {
  set_rows(entries_from<Entry>(rows));
}

// The member templates are defined in this source file, so each entry type used elsewhere needs
// its instantiation here.
template class EntryModel<WaitingCallerEntry>;
template class EntryModel<TeamMateEntry>;
template class EntryModel<DepartmentEntry>;
template class EntryModel<RecentCallEntry>;
template class EntryModel<SearchResultEntry>;

// Nested models of a removed row go with deleteLater, after the row instances that show them.
void DepartmentModel::inserted(int first, int count) {
  // Ascending order matters: each pass grows both lists by one, so position i exists when it is
  // reached. The new models are children of this one.
  for (int i = first; i < first + count; ++i) {
    auto* callers = new WaitingCallerModel(this);
    auto* team = new TeamMateModel(this);
    callers->set_rows(rows_[static_cast<std::size_t>(i)].callers);
    team->set_rows(rows_[static_cast<std::size_t>(i)].team);
    callers_.insert(callers_.begin() + i, callers);
    team_.insert(team_.begin() + i, team);
  }
}

// The rows themselves are already gone or replaced when this runs, so only the two model lists may
// be read here.
void DepartmentModel::removed(int first, int count) {
  for (int i = first; i < first + count; ++i) {
    callers_[static_cast<std::size_t>(i)]->deleteLater();
    team_[static_cast<std::size_t>(i)]->deleteLater();
  }
  callers_.erase(callers_.begin() + first, callers_.begin() + first + count);
  team_.erase(team_.begin() + first, team_.begin() + first + count);
}

// Runs even when only a text of the row changed; the nested lists then compare equal and send no
// notices.
void DepartmentModel::changed(int row) {
  const auto& entry = rows_[static_cast<std::size_t>(row)];
  callers_[static_cast<std::size_t>(row)]->set_rows(entry.callers);
  team_[static_cast<std::size_t>(row)]->set_rows(entry.team);
}

void DepartmentModel::reset() {
  // Counts the old nested models, not the rows, which are already the new ones.
  removed(0, static_cast<int>(callers_.size()));
  inserted(0, static_cast<int>(rows_.size()));
}

// The field's type picks the model. The pointer stays the same while the row is kept, so changes
// inside it need no notice from this model.
QVariant DepartmentModel::nested(int row, int field) const {
  QObject* model = nullptr;
  with_role<DepartmentEntry>(static_cast<std::size_t>(field), [&](const auto& r) {
    using Value = typename std::decay_t<decltype(r)>::Type;
    if constexpr (std::is_same_v<Value, std::vector<WaitingCallerEntry>>) model = callers(row);
    if constexpr (std::is_same_v<Value, std::vector<TeamMateEntry>>) model = team(row);
  });
  return QVariant::fromValue(model);
}

}  // namespace talvenne::ui
