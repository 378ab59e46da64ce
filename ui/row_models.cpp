#include "ui/row_models.h"

#include <iterator>

#include "ui/row_diff.h"

namespace talvenne::ui {
namespace {

QString text(const QVariantMap& map, const char* key) { return map.value(QLatin1String(key)).toString(); }
int number(const QVariantMap& map, const char* key) { return map.value(QLatin1String(key)).toInt(); }
bool flag(const QVariantMap& map, const char* key) { return map.value(QLatin1String(key)).toBool(); }

template <typename Entry>
std::vector<Entry> entries_from(const QVariantList& list) {
  std::vector<Entry> rows;
  rows.reserve(static_cast<std::size_t>(list.size()));
  for (const QVariant& item : list) rows.push_back(EntryFields<Entry>::from_map(item.toMap()));
  return rows;
}

}  // namespace

template <>
struct EntryFields<WaitingCallerEntry> {
  static const QList<QByteArray>& names() {
    static const QList<QByteArray> list{"call_id", "caller", "waited", "position"};
    return list;
  }
  static QString key(const WaitingCallerEntry& e) { return e.call_id; }
  static bool is_nested(int) { return false; }
  static QVariant value(const WaitingCallerEntry& e, int field) {
    switch (field) {
      case 0: return e.call_id;
      case 1: return e.caller;
      case 2: return e.waited;
      case 3: return e.position;
      default: return {};
    }
  }
  static WaitingCallerEntry from_map(const QVariantMap& m) {
    return {text(m, "call_id"), text(m, "caller"), text(m, "waited"), number(m, "position")};
  }
};

template <>
struct EntryFields<TeamMateEntry> {
  static const QList<QByteArray>& names() {
    static const QList<QByteArray> list{"name", "status", "online"};
    return list;
  }
  static QString key(const TeamMateEntry& e) { return e.name; }
  static bool is_nested(int) { return false; }
  static QVariant value(const TeamMateEntry& e, int field) {
    switch (field) {
      case 0: return e.name;
      case 1: return e.status;
      case 2: return e.online;
      default: return {};
    }
  }
  static TeamMateEntry from_map(const QVariantMap& m) {
    return {text(m, "name"), text(m, "status"), flag(m, "online")};
  }
};

template <>
struct EntryFields<DepartmentEntry> {
  static const QList<QByteArray>& names() {
    static const QList<QByteArray> list{"name", "waiting", "waited", "callers", "has_team", "team_line", "team"};
    return list;
  }
  static QString key(const DepartmentEntry& e) { return e.name; }
  static bool is_nested(int field) { return field == 3 || field == 6; }
  static QVariant value(const DepartmentEntry& e, int field) {
    switch (field) {
      case 0: return e.name;
      case 1: return e.waiting;
      case 2: return e.waited;
      case 4: return e.has_team;
      case 5: return e.team_line;
      default: return {};
    }
  }
  static DepartmentEntry from_map(const QVariantMap& m) {
    DepartmentEntry e;
    e.name = text(m, "name");
    e.waiting = number(m, "waiting");
    e.waited = text(m, "waited");
    e.callers = entries_from<WaitingCallerEntry>(m.value(QStringLiteral("callers")).toList());
    e.has_team = flag(m, "has_team");
    e.team_line = text(m, "team_line");
    e.team = entries_from<TeamMateEntry>(m.value(QStringLiteral("team")).toList());
    return e;
  }
};

template <>
struct EntryFields<RecentCallEntry> {
  static const QList<QByteArray>& names() {
    static const QList<QByteArray> list{"call_id", "title", "detail", "time", "inbound"};
    return list;
  }
  static QString key(const RecentCallEntry& e) { return e.call_id; }
  static bool is_nested(int) { return false; }
  static QVariant value(const RecentCallEntry& e, int field) {
    switch (field) {
      case 0: return e.call_id;
      case 1: return e.title;
      case 2: return e.detail;
      case 3: return e.time;
      case 4: return e.inbound;
      default: return {};
    }
  }
  static RecentCallEntry from_map(const QVariantMap& m) {
    return {text(m, "call_id"), text(m, "title"), text(m, "detail"), text(m, "time"), flag(m, "inbound")};
  }
};

template <>
struct EntryFields<SearchResultEntry> {
  static const QList<QByteArray>& names() {
    static const QList<QByteArray> list{"action", "title", "subtitle"};
    return list;
  }
  static QString key(const SearchResultEntry& e) { return e.action; }
  static bool is_nested(int) { return false; }
  static QVariant value(const SearchResultEntry& e, int field) {
    switch (field) {
      case 0: return e.action;
      case 1: return e.title;
      case 2: return e.subtitle;
      default: return {};
    }
  }
  static SearchResultEntry from_map(const QVariantMap& m) {
    return {text(m, "action"), text(m, "title"), text(m, "subtitle")};
  }
};

template <typename Entry>
int EntryModel<Entry>::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

template <typename Entry>
QVariant EntryModel<Entry>::data(const QModelIndex& index, int role) const {
  const int field = role - Qt::UserRole;
  if (!index.isValid() || index.row() >= rowCount() || field < 0 ||
      field >= EntryFields<Entry>::names().size()) {
    return {};
  }
  if (EntryFields<Entry>::is_nested(field)) return nested(index.row(), field);
  return EntryFields<Entry>::value(rows_[static_cast<std::size_t>(index.row())], field);
}

template <typename Entry>
QHash<int, QByteArray> EntryModel<Entry>::roleNames() const {
  QHash<int, QByteArray> roles;
  const auto& names = EntryFields<Entry>::names();
  for (int i = 0; i < names.size(); ++i) roles.insert(Qt::UserRole + i, names[i]);
  return roles;
}

template <typename Entry>
void EntryModel<Entry>::set_rows(std::vector<Entry> next) {
  using Fields = EntryFields<Entry>;
  const int before = rowCount();
  std::vector<QString> old_keys;
  std::vector<QString> new_keys;
  old_keys.reserve(rows_.size());
  new_keys.reserve(next.size());
  for (const Entry& e : rows_) old_keys.push_back(Fields::key(e));
  for (const Entry& e : next) new_keys.push_back(Fields::key(e));
  const auto kept = kept_rows(old_keys, new_keys);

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
    const int last = i;
    while (i >= 0 && !stays[static_cast<std::size_t>(i)]) --i;
    const int first = i + 1;
    beginRemoveRows({}, first, last);
    rows_.erase(rows_.begin() + first, rows_.begin() + last + 1);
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
    rows_.insert(rows_.begin() + first, std::make_move_iterator(next.begin() + first),
                 std::make_move_iterator(next.begin() + j));
    inserted(first, j - first);
    endInsertRows();
  }
  for (const auto& [from, to] : kept) {
    (void)from;
    Entry& row = rows_[static_cast<std::size_t>(to)];
    Entry& incoming = next[static_cast<std::size_t>(to)];
    if (row == incoming) continue;
    QList<int> roles;
    for (int field = 0; field < Fields::names().size(); ++field) {
      if (!Fields::is_nested(field) && Fields::value(row, field) != Fields::value(incoming, field)) {
        roles.push_back(Qt::UserRole + field);
      }
    }
    row = std::move(incoming);
    changed(to);
    if (!roles.isEmpty()) emit dataChanged(index(to), index(to), roles);
  }
  if (rowCount() != before) emit count_changed();
}

template <typename Entry>
void EntryModel<Entry>::replace_rows(std::vector<Entry> next) {
  const int before = rowCount();
  beginResetModel();
  rows_ = std::move(next);
  reset();
  endResetModel();
  if (rowCount() != before) emit count_changed();
}

template <typename Entry>
void EntryModel<Entry>::set_rows_from_variant(const QVariantList& rows) {
  set_rows(entries_from<Entry>(rows));
}

template class EntryModel<WaitingCallerEntry>;
template class EntryModel<TeamMateEntry>;
template class EntryModel<DepartmentEntry>;
template class EntryModel<RecentCallEntry>;
template class EntryModel<SearchResultEntry>;

// Nested models of a removed row go with deleteLater, after the row instances that show them.
void DepartmentModel::inserted(int first, int count) {
  for (int i = first; i < first + count; ++i) {
    auto* callers = new WaitingCallerModel(this);
    auto* team = new TeamMateModel(this);
    callers->set_rows(rows_[static_cast<std::size_t>(i)].callers);
    team->set_rows(rows_[static_cast<std::size_t>(i)].team);
    callers_.insert(callers_.begin() + i, callers);
    team_.insert(team_.begin() + i, team);
  }
}

void DepartmentModel::removed(int first, int count) {
  for (int i = first; i < first + count; ++i) {
    callers_[static_cast<std::size_t>(i)]->deleteLater();
    team_[static_cast<std::size_t>(i)]->deleteLater();
  }
  callers_.erase(callers_.begin() + first, callers_.begin() + first + count);
  team_.erase(team_.begin() + first, team_.begin() + first + count);
}

void DepartmentModel::changed(int row) {
  const auto& entry = rows_[static_cast<std::size_t>(row)];
  callers_[static_cast<std::size_t>(row)]->set_rows(entry.callers);
  team_[static_cast<std::size_t>(row)]->set_rows(entry.team);
}

void DepartmentModel::reset() {
  removed(0, static_cast<int>(callers_.size()));
  inserted(0, static_cast<int>(rows_.size()));
}

QVariant DepartmentModel::nested(int row, int field) const {
  QObject* model = field == 3 ? static_cast<QObject*>(callers(row)) : static_cast<QObject*>(team(row));
  return QVariant::fromValue(model);
}

}  // namespace talvenne::ui
