// The fields of the window's list rows, each spelled once. A row type is a template over the kinds
// of its texts and counts: the view composes rows off the UI thread with std::string and 64-bit
// counts (view/rows.h), the models hold them with QString and int (ui/row_models.h). One role
// table per row type names each field as QML sees it and points at it, for both kinds; the
// models' role names, data() and by-name writes and the view's copying into entries all read it.
#pragma once

#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace talvenne::ui {

template <class Kinds>
struct WaitingCallerRow {
  typename Kinds::Text call_id;
  typename Kinds::Text caller;
  typename Kinds::Text waited;
  typename Kinds::Count position = 0;
};

template <class Kinds>
struct TeamMateRow {
  typename Kinds::Text name;
  typename Kinds::Text status;
  bool online = false;
};

template <class Kinds>
struct DepartmentRow {
  typename Kinds::Text name;
  typename Kinds::Count waiting = 0;
  typename Kinds::Text waited;
  std::vector<WaitingCallerRow<Kinds>> callers;
  bool has_team = false;
  typename Kinds::Text team_line;
  std::vector<TeamMateRow<Kinds>> team;
};

template <class Kinds>
struct RecentCallRow {
  typename Kinds::Text call_id;
  typename Kinds::Text title;
  typename Kinds::Text detail;
  typename Kinds::Text time;
  bool inbound = false;
};

template <class Kinds>
struct SearchResultRow {
  typename Kinds::Text action;
  typename Kinds::Text title;
  typename Kinds::Text subtitle;
};

// One field of a row: its role name and where it is.
template <class Row, class Member>
struct Role {
  std::string_view name;
  Member Row::*member;
  using Type = Member;
};

template <class Row, class Member>
constexpr Role<Row, Member> role(std::string_view name, Member Row::*member) {
  return {name, member};
}

// The role tables, in role order; the first field is the row's key, by which a model matches
// the rows of a new list to those it shows.
template <class Row>
inline constexpr auto row_roles = std::tuple<>{};  // not a row type

template <class K>
inline constexpr auto row_roles<WaitingCallerRow<K>> =
    std::tuple{role("call_id", &WaitingCallerRow<K>::call_id), role("caller", &WaitingCallerRow<K>::caller),
               role("waited", &WaitingCallerRow<K>::waited), role("position", &WaitingCallerRow<K>::position)};

template <class K>
inline constexpr auto row_roles<TeamMateRow<K>> =
    std::tuple{role("name", &TeamMateRow<K>::name), role("status", &TeamMateRow<K>::status),
               role("online", &TeamMateRow<K>::online)};

template <class K>
inline constexpr auto row_roles<DepartmentRow<K>> =
    std::tuple{role("name", &DepartmentRow<K>::name),         role("waiting", &DepartmentRow<K>::waiting),
               role("waited", &DepartmentRow<K>::waited),     role("callers", &DepartmentRow<K>::callers),
               role("has_team", &DepartmentRow<K>::has_team), role("team_line", &DepartmentRow<K>::team_line),
               role("team", &DepartmentRow<K>::team)};

template <class K>
inline constexpr auto row_roles<RecentCallRow<K>> =
    std::tuple{role("call_id", &RecentCallRow<K>::call_id), role("title", &RecentCallRow<K>::title),
               role("detail", &RecentCallRow<K>::detail), role("time", &RecentCallRow<K>::time),
               role("inbound", &RecentCallRow<K>::inbound)};

template <class K>
inline constexpr auto row_roles<SearchResultRow<K>> =
    std::tuple{role("action", &SearchResultRow<K>::action), role("title", &SearchResultRow<K>::title),
               role("subtitle", &SearchResultRow<K>::subtitle)};

template <class Row>
constexpr std::size_t role_count = std::tuple_size_v<std::remove_const_t<decltype(row_roles<Row>)>>;

template <class T>
concept ListRow = role_count<T> >
0;

// Calls `f` with each role of the row type, in order.
template <class Row, class F>
constexpr void for_each_role(F&& f) {
  std::apply([&](const auto&... roles) { (f(roles), ...); }, row_roles<Row>);
}

// Calls `f` with the role at `index`, if there is one.
template <class Row, class F>
constexpr void with_role(std::size_t index, F&& f) {
  std::size_t at = 0;
  for_each_role<Row>([&](const auto& r) {
    if (at++ == index) f(r);
  });
}

// Rows are equal when every field of their role table is.
template <ListRow Row>
bool operator==(const Row& a, const Row& b) {
  return std::apply([&](const auto&... roles) { return ((a.*(roles.member) == b.*(roles.member)) && ...); },
                    row_roles<Row>);
}

// Whether a field holds rows of its own (a nested list) rather than a value.
template <class T>
struct is_row_list : std::false_type {};
template <class T>
struct is_row_list<std::vector<T>> : std::true_type {};

// Copies a row into the same row type of other kinds, field by field through the role table;
// `convert` turns each value (text, count, flag) into its new kind, nested rows included.
template <class To, template <class> class Row, class From, class Convert>
Row<To> convert_row(const Row<From>& from, const Convert& convert);

template <class To, class ToValue, class FromValue, class Convert>
void assign_converted(ToValue& to, const FromValue& from, const Convert& convert) {
  if constexpr (is_row_list<FromValue>::value) {
    to.clear();
    to.reserve(from.size());
    for (const auto& row : from) to.push_back(convert_row<To>(row, convert));
  } else {
    to = convert(from);
  }
}

template <class To, template <class> class Row, class From, class Convert>
Row<To> convert_row(const Row<From>& from, const Convert& convert) {
  Row<To> to;
  // Both tables come from one template, so their fields pair up in order.
  std::apply(
      [&](const auto&... to_roles) {
        std::apply(
            [&](const auto&... from_roles) {
              (assign_converted<To>(to.*(to_roles.member), from.*(from_roles.member), convert), ...);
            },
            row_roles<Row<From>>);
      },
      row_roles<Row<To>>);
  return to;
}

}  // namespace talvenne::ui
