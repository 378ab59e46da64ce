// The window object without a window: its properties and groups, the tests' access to them by
// name, and the row models' in-place updates (which rows stay, which go, which come).
#include <gtest/gtest.h>
#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <QThread>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <tuple>

#include "ui/main_window.h"
#include "ui/row_diff.h"
#include "window_properties.h"

namespace {

using talvenne::test::set_window_value;
using talvenne::test::window_value;
using talvenne::ui::DepartmentEntry;
using talvenne::ui::MainWindow;
using talvenne::ui::RecentCallEntry;
using talvenne::ui::RecentCallModel;
using talvenne::ui::WaitingCallerEntry;

// Sorts the properties by metatype into sets of names and compares whole sets, so an added,
// renamed or retyped property fails here until the lists are brought up to date.
TEST(WindowObject, HasTheFortyOnePropertiesByKind) {
  const std::set<std::string> strings = {
      "screen",        "agent_name",    "agent_status", "status_label",    "status_hint",
      "status_action", "greeting",      "day_period",   "date_text",       "business_name",
      "today_summary", "queue_summary", "shift_line",   "station_name",    "call_title",
      "call_number",   "call_label",    "call_note",    "call_department", "call_timer",
      "dtmf_digits",   "dial_text",     "dial_display", "dial_notice",     "caller_line_label",
      "engine_host",   "pairing_error", "notes_text"};
  const std::set<std::string> flags = {"connected", "allow_call_back", "allow_decline", "can_dial",     "station_mode",
                                       "declining", "muted",           "recording",     "keypad_shown", "pairing_busy"};
  const std::set<std::string> models = {"departments", "recent_calls", "search_results"};
  std::set<std::string> seen_strings, seen_flags, seen_models, seen_groups;
  MainWindow w;
  const auto properties = talvenne::test::window_properties(w);
  for (const auto& [holder, group, p] : properties) {
    if (p.metaType().id() == QMetaType::QString)
      seen_strings.insert(p.name());
    else if (p.metaType().id() == QMetaType::Bool)
      seen_flags.insert(p.name());
    else
      seen_models.insert(p.name());
    // QML bindings follow a property through its notify signal; one with neither a signal nor the
    // constant mark would leave the markup showing an old value.
    EXPECT_TRUE(p.hasNotifySignal() || p.isConstant()) << p.name();
    seen_groups.insert(std::string(group));
  }
  // The sets would hide a name that sits on two groups, but the total doesn't: 28 strings, 10
  // flags and 3 models make 41 only while each plain name is unique, which lookup by plain name
  // depends on.
  EXPECT_EQ(properties.size(), 41u);
  EXPECT_EQ(seen_strings, strings);
  EXPECT_EQ(seen_flags, flags);
  EXPECT_EQ(seen_models, models);
  // The screen is the window's own; the rest sit on its groups, which the markup reads as
  // `main_window.desk` and so on and which never change.
  EXPECT_EQ(seen_groups, (std::set<std::string>{"", "desk", "call", "dial_pad", "pairing"}));
  // window_properties() leaves the groups themselves out, so their constant mark is checked on the
  // static meta-object.
  const QMetaObject& meta = MainWindow::staticMetaObject;
  for (const char* group : {"desk", "call", "dial_pad", "pairing"})
    EXPECT_TRUE(meta.property(meta.indexOfProperty(group)).isConstant()) << group;
}

TEST(WindowObject, PropertiesByNameTakeOnlyTheirOwnKind) {
  MainWindow w;
  QSignalSpy screen_changes(&w, &MainWindow::screen_changed);
  EXPECT_TRUE(set_window_value(w, "screen", QString("ringing")));
  EXPECT_TRUE(set_window_value(w, "screen", QString("ringing")));  // unchanged: no second notification
  EXPECT_EQ(screen_changes.count(), 1);
  EXPECT_EQ(w.screen(), "ringing");
  // The plain and the dotted name must reach the same property: one sets the flag, the other
  // clears it.
  EXPECT_TRUE(set_window_value(w, "muted", true));
  EXPECT_TRUE(w.call().muted());
  EXPECT_TRUE(set_window_value(w, "call.muted", false));
  EXPECT_FALSE(w.call().muted());

  // The rows fail for different reasons: a value of the wrong type (5 for a string, 1 for a flag),
  // a right name under the wrong group ("desk.muted"), an unknown name, an inherited property
  // (objectName), a group, which is not itself listed ("call"), and a model given something other
  // than a list.
  const std::pair<const char*, QVariant> refused[] = {{"screen", 5},
                                                      {"screen", true},
                                                      {"muted", QString("true")},
                                                      {"muted", 1},
                                                      {"desk.muted", true},
                                                      {"no_such", QString()},
                                                      {"objectName", QString("x")},
                                                      {"call", QVariant()},
                                                      {"departments", QString("[]")},
                                                      {"recent_calls", QVariantMap{}}};
  for (const auto& [name, value] : refused) EXPECT_FALSE(set_window_value(w, name, value)) << name;
  EXPECT_EQ(w.screen(), "ringing");
  EXPECT_FALSE(window_value(w, "no_such").isValid());
  EXPECT_EQ(window_value(w, "departments").value<QObject*>(), w.desk().departments());
  EXPECT_EQ(window_value(w, "dial_pad.search_results").value<QObject*>(), w.dial_pad().search_results());

  // Starts as true so that only the call can make it false. The join comes before the read, so the
  // two threads never touch it at once.
  bool from_other_thread = true;
  std::thread([&] { from_other_thread = set_window_value(w, "screen", QString("idle")); }).join();
  EXPECT_FALSE(from_other_thread);
  EXPECT_EQ(w.screen(), "ringing");
}

// Expects an error value, not a crash, when no application object exists. A main that makes a
// QApplication, like the one in window_test_main.cpp, would take that condition away.
TEST(WindowObject, WindowNeedsTheApplicationObject) {
  auto made = MainWindow::create();
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.error().kind(), talvenne::ErrorKind::Ui);
}

TEST(WindowObject, ModelsTakeRowMapsByName) {
  MainWindow w;
  // Map keys are matched to fields by name. The unknown key is dropped, and the caller's missing
  // waiting time stays empty.
  const QVariantList departments = {
      QVariantMap{{"name", "Sales"},
                  {"waiting", 2},
                  {"has_team", true},
                  {"team_line", "Ana is available"},
                  {"callers", QVariantList{QVariantMap{{"call_id", "c1"}, {"caller", "Bo"}, {"position", 1}}}},
                  {"unknown", "ignored"}},
      QString("not a row")};
  ASSERT_TRUE(set_window_value(w, "departments", departments));
  ASSERT_EQ(w.desk().departments()->rows().size(), 2u);
  const DepartmentEntry& sales = w.desk().departments()->rows()[0];
  EXPECT_EQ(sales.name, "Sales");
  EXPECT_EQ(sales.waiting, 2);
  EXPECT_TRUE(sales.has_team);
  EXPECT_EQ(sales.callers, (std::vector<WaitingCallerEntry>{{"c1", "Bo", "", 1}}));
  // An entry that is no map becomes a default row instead of being skipped, so row numbers still
  // match the positions in the list given.
  EXPECT_EQ(w.desk().departments()->rows()[1], DepartmentEntry{});
  EXPECT_EQ(w.desk().departments()->callers(0)->rows(), sales.callers);
}

// Rows named by their keys; the texts carry a version so a change shows.
std::vector<RecentCallEntry> calls(const std::string& keys, const QString& text = "t") {
  std::vector<RecentCallEntry> rows;
  // Each character becomes one row's key, so "aab" makes three rows of which the first two share a
  // key.
  for (char key : keys) rows.push_back({QString(QChar(key)), text, {}, {}, false});
  return rows;
}

// For each case, fills a model, pins its rows with persistent indexes, applies the second list and
// then checks the signals, the final rows and which pinned rows survived.
TEST(RowModels, UpdateInPlaceAndChangeOnlyTheDifference) {
  struct Case {
    const char* before;
    const char* after;
    int removed;
    int inserted;
  };
  // The counts are the smallest possible with the kept rows in order. For "abc" to "cab" the
  // longest common run in order is "ab", so "c" is removed once and inserted once; nothing is
  // reported as a move.
  const Case cases[] = {
      {"abc", "abc", 0, 0},   {"", "abc", 0, 3},     {"abc", "", 3, 0},     {"abc", "abcd", 0, 1},
      {"abcd", "abc", 1, 0},  {"abcd", "acd", 1, 0}, {"acd", "abcd", 0, 1}, {"abcde", "bd", 3, 0},
      {"abc", "xabcy", 0, 2}, {"abc", "cab", 1, 1},  {"abc", "xyz", 3, 3},  {"aab", "ab", 1, 0},
  };
  for (const auto& c : cases) {
    RecentCallModel model;
    // Attached while the model is still empty, so the first fill is checked too. Fatal mode aborts
    // on a broken model rule, such as a row count that disagrees with the signals.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.set_rows(calls(c.before));
    std::vector<QPersistentModelIndex> before;
    // A persistent index follows its row through inserts and removals and turns invalid once that
    // row is removed, which is how the test tells a kept row from one made again.
    for (int i = 0; i < model.rowCount(); ++i) before.emplace_back(model.index(i));
    // The spies start after the first fill, so its insertions are not counted.
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.set_rows(calls(c.after));

    auto total = [](QSignalSpy& spy) {
      int rows = 0;
      // Arguments 1 and 2 are the first and last row, both included, hence the + 1. Summing makes
      // the result independent of how rows are grouped: "abcde" to "bd" counts 3 even as three
      // separate signals.
      for (const auto& args : spy) rows += args[2].toInt() - args[1].toInt() + 1;
      return rows;
    };
    EXPECT_EQ(total(removed), c.removed) << c.before << " -> " << c.after;
    EXPECT_EQ(total(inserted), c.inserted) << c.before << " -> " << c.after;
    // A reset would also end with the right rows, but views would lose their place and the pinned
    // indexes would go invalid.
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(model.rows(), calls(c.after)) << c.before << " -> " << c.after;
    // A row that stayed is still the same row, wherever it moved.
    int kept = 0;
    for (std::size_t i = 0; i < before.size(); ++i) {
      if (!before[i].isValid()) continue;
      ++kept;
      EXPECT_EQ(before[i].data(Qt::UserRole).toString(), QString(QChar(c.before[i]))) << c.before << " -> " << c.after;
    }
    // For "abcde" to "bd", 5 pinned rows less 3 removed leaves 2 valid ones.
    EXPECT_EQ(kept, int(before.size()) - c.removed);
  }
}

TEST(RowModels, ChangedTextsAreReportedOnTheirRowAndRolesOnly) {
  RecentCallModel model;
  model.set_rows(calls("abc", "first"));
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  QSignalSpy count(&model, &talvenne::ui::RowModel::count_changed);
  auto next = calls("abc", "first");
  // Title and inbound map to the roles UserRole + 1 and UserRole + 4, so exactly these two must be
  // named, on row 1 alone.
  next[1].title = "second";
  next[1].inbound = true;
  model.set_rows(next);
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed[0][0].toModelIndex().row(), 1);
  const auto roles = changed[0][2].value<QList<int>>();
  EXPECT_EQ(roles, (QList<int>{Qt::UserRole + 1, Qt::UserRole + 4}));
  EXPECT_EQ(model.index(1).data(Qt::UserRole + 1).toString(), "second");
  // Three rows before and after: a change of text alone must not notify the count.
  EXPECT_EQ(count.count(), 0);

  QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
  // In contrast to set_rows(), this path resets the model even though the keys are the same.
  model.replace_rows(calls("abc"));
  EXPECT_EQ(reset.count(), 1);
}

// Neighbouring rows share one dataChanged only if they changed the same roles; an unchanged row or
// a different set of roles ends the run.
TEST(RowModels, ChangedRowsAreReportedInRunsThatChangedTheSameRoles) {
  using Notice = std::tuple<int, int, QList<int>>;  // first row, last row, roles
  const int caller = Qt::UserRole + 1;
  const int waited = Qt::UserRole + 2;
  // The keys c0 to c5 never depend on the argument, so all rows are kept between calls. Only the
  // waiting times shift: row 0 goes from "0:0" with queue(0) to "0:1" with queue(1).
  auto queue = [](int second) {
    std::vector<WaitingCallerEntry> rows;
    for (int i = 0; i < 6; ++i) rows.push_back({QString("c%1").arg(i), "Ann", QString("0:%1").arg(second + i), i + 1});
    return rows;
  };
  struct Case {
    const char* what;
    std::vector<WaitingCallerEntry> after;
    std::vector<Notice> reported;
  };
  auto renamed = queue(1);
  renamed[2].caller = "Bob";
  auto some = queue(0);
  // Rows 2 and 3 keep their old texts and so split the changes into 0 to 1 and 4 to 5.
  for (int i : {0, 1, 4, 5}) some[std::size_t(i)].waited = "9:99";
  auto shorter = queue(1);
  // Removes c3. The rows after it keep their position values, so only the waiting time differs,
  // and the notice uses the row numbers after the removal: one run from 0 to 4.
  shorter.erase(shorter.begin() + 3);
  const Case cases[] = {
      {"every waiting time", queue(1), {{0, 5, {waited}}}},
      {"a caller renamed too", renamed, {{0, 1, {waited}}, {2, 2, {caller, waited}}, {3, 5, {waited}}}},
      {"two runs around unchanged rows", some, {{0, 1, {waited}}, {4, 5, {waited}}}},
      {"a row gone", shorter, {{0, 4, {waited}}}},
      {"nothing", queue(0), {}},
  };
  for (const auto& c : cases) {
    talvenne::ui::WaitingCallerModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.set_rows(queue(0));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.set_rows(c.after);
    std::vector<Notice> reported;
    for (const auto& args : changed) {
      reported.emplace_back(args[0].toModelIndex().row(), args[1].toModelIndex().row(), args[2].value<QList<int>>());
    }
    EXPECT_EQ(reported, c.reported) << c.what;
    EXPECT_EQ(model.rows(), c.after) << c.what;
  }
}

TEST(RowModels, DepartmentKeepsItsNestedModelsAndUpdatesThemInPlace) {
  talvenne::ui::DepartmentModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  DepartmentEntry sales{"Sales", 2, "1:00", {{"c1", "Ann", "1:00", 1}, {"c2", "Bob", "0:10", 2}}, true, "x", {}};
  DepartmentEntry care{"Care", 0, "", {}, false, "Only you take calls here.", {}};
  model.set_rows({sales, care});
  // Kept to compare later: the nested model must stay the same object when its department moves to
  // another row.
  auto* sales_callers = model.callers(0);
  EXPECT_EQ(model.index(0).data(Qt::UserRole + 3).value<QObject*>(), sales_callers);
  // Pins a row inside the nested model, where Bob is at row 1 until Ann is removed.
  QPersistentModelIndex bob(sales_callers->index(1));

  DepartmentEntry support{"Support", 1, "", {{"c9", "Cy", "0:01", 1}}, false, "", {}};
  sales.callers.erase(sales.callers.begin());  // Ann was taken
  sales.waiting = 1;
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  model.set_rows({support, sales, care});
  // Only Support is new. Sales moves from row 0 to row 1 by that insertion and is not removed and
  // added again.
  EXPECT_EQ(inserted.count(), 1);
  EXPECT_EQ(model.callers(1), sales_callers);
  EXPECT_EQ(sales_callers->rows(), sales.callers);
  // Bob's index survives only if the nested model was updated in place too; it then points to row
  // 0.
  ASSERT_TRUE(bob.isValid());
  EXPECT_EQ(bob.row(), 0);
  EXPECT_EQ(bob.data(Qt::UserRole + 1).toString(), "Bob");
  EXPECT_EQ(model.callers(0)->rows(), support.callers);
}

TEST(RowModels, KeptRowsCopeWithRepeatedAndEmptyKeys) {
  using talvenne::ui::kept_rows;
  // The two lists alternate in opposite phase, so at most three rows can be kept in order, for
  // example "a", "", "a". Which three is left open, since several choices are equally long.
  const std::vector<QString> before = {"", "a", "", "a"};
  const std::vector<QString> after = {"a", "", "a", ""};
  const auto kept = kept_rows(before, after);
  EXPECT_EQ(kept.size(), 3u);
  for (const auto& [from, to] : kept) EXPECT_EQ(before[std::size_t(from)], after[std::size_t(to)]);
  // Both sides must rise strictly: no row is used twice and no pairs cross, so kept rows never
  // need to change their order.
  for (std::size_t i = 1; i < kept.size(); ++i) {
    EXPECT_LT(kept[i - 1].first, kept[i].first);
    EXPECT_LT(kept[i - 1].second, kept[i].second);
  }
}

}  // namespace
