/*
 * Converts whole lists of composed rows into model entries, in order, with the ToModelKinds
 * overloads supplying the conversion for each kind of field.
 */
#include "view/row_entries.h"

#include <cstdint>

namespace talvenne::view {

namespace {

struct ToModelKinds {
  QString operator()(const std::string& text) const { return QString::fromStdString(text); }
  // Going through unsigned keeps the low 32 bits: 4294967301 becomes 5, and 2147483648 becomes
  // -2147483648.
  int operator()(std::int64_t count) const { return static_cast<std::int32_t>(static_cast<std::uint32_t>(count)); }
  bool operator()(bool flag) const { return flag; }
};

}  // namespace

template <template <class> class Row>
std::vector<Row<ui::ModelKinds>> to_entries(const std::vector<Row<ViewKinds>>& rows) {
  std::vector<Row<ui::ModelKinds>> entries;
  entries.reserve(rows.size());
  for (const auto& row : rows) entries.push_back(ui::convert_row<ui::ModelKinds>(row, ToModelKinds{}));
  return entries;
}

// The template's body is visible only in this source file, so each kind of row used elsewhere
// needs its instantiation here; a new kind without one fails to link.
template std::vector<ui::DepartmentEntry> to_entries<ui::DepartmentRow>(const std::vector<DepartmentRowData>&);
template std::vector<ui::WaitingCallerEntry> to_entries<ui::WaitingCallerRow>(const std::vector<WaitingCallerRowData>&);
template std::vector<ui::TeamMateEntry> to_entries<ui::TeamMateRow>(const std::vector<TeamMateRowData>&);
template std::vector<ui::RecentCallEntry> to_entries<ui::RecentCallRow>(const std::vector<RecentCallRowData>&);
template std::vector<ui::SearchResultEntry> to_entries<ui::SearchResultRow>(const std::vector<SearchResultRowData>&);

}  // namespace talvenne::view
