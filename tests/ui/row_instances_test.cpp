// Rows shown by Repeaters over the window's models keep their instances when the same rows, or
// rows with new texts, are posted again; only added or removed rows come or go.
#include <gtest/gtest.h>
#include <QPointer>
#include <QQuickItem>

#include <map>

#include "window_harness.h"

namespace {

using talvenne::test::UiHarness;
using talvenne::ui::DepartmentEntry;
using talvenne::ui::RecentCallEntry;
using talvenne::ui::WaitingCallerEntry;

// Each delegate takes its model values through required properties and gathers them in "shown",
// the one property the helpers below read from any kind of row. Caller rows are built by a
// Repeater inside their section, so they live and die with it, and the note line exists only while
// has_team keeps its Loader active. The "touch" area lets a test hold a press on a recent call.
const char* const rows_markup = R"(
Column {
  Repeater {
    model: main_window.desk.departments
    delegate: Column {
      id: section
      objectName: "DepartmentSection"
      required property string name
      required property int waiting
      required property var callers
      required property bool has_team
      property string shown: name + " " + waiting
      Repeater {
        model: section.callers
        delegate: Item {
          objectName: "WaitingCallerRow"
          required property string call_id
          required property string caller
          property string shown: call_id + " " + caller
          width: 10; height: 4
        }
      }
      Loader { active: section.has_team; sourceComponent: Item { objectName: "DepartmentNoteLine" } }
    }
  }
  Repeater {
    model: main_window.desk.recent_calls
    delegate: Rectangle {
      objectName: "RecentCallRow"
      required property string title
      property string shown: title
      width: 200; height: 30
      MouseArea { objectName: "touch"; anchors.fill: parent }
    }
  }
}
)";

using Rows = std::map<std::string, QPointer<QQuickItem>>;

// Every row of a kind by what it shows (its key first).
Rows rows_named(UiHarness& ui, std::string_view name) {
  // The values are QPointers, which turn null once their item is destroyed, so a map saved earlier
  // can later tell which rows have gone.
  Rows rows;
  for (QQuickItem* item : ui.items(name)) {
    // The key is the first word of "shown": "c1 Ann" gives "c1", and "Sales 2" gives "Sales"
    // whatever the count. Two rows with the same first word would overwrite each other, so the
    // test data needs distinct ones.
    rows[item->property("shown").toString().section(' ', 0, 0).toStdString()] = item;
  }
  return rows;
}

// Keeps the order and any duplicates that ui.items returns, which the sorted map of rows_named
// loses; use this one to check order.
std::vector<std::string> shown(UiHarness& ui, std::string_view name) {
  std::vector<std::string> texts;
  for (QQuickItem* item : ui.items(name)) texts.push_back(item->property("shown").toString().toStdString());
  return texts;
}

// The team text is filled only together with has_team, so the two cannot disagree in the test
// data.
DepartmentEntry department(const char* name, int waiting, std::vector<WaitingCallerEntry> callers,
                           bool has_team = false) {
  return {name, waiting, "", std::move(callers), has_team, has_team ? "Ana is available" : "", {}};
}

TEST(RowInstances, StayAcrossRepostsAndOnlyTheDifferenceComesOrGoes) {
  UiHarness ui;
  ui.set("screen", "");  // no desk, whose rows carry the same names
  ASSERT_NE(ui.add_item(rows_markup), nullptr);
  auto& w = ui.window();
  // Takes both lists by value, so the moves use up copies and the same desk can be posted again.
  // It settles before returning, so the checks that follow see the updated rows.
  auto post = [&](std::vector<DepartmentEntry> departments, std::vector<RecentCallEntry> recent) {
    w.desk().departments()->set_rows(std::move(departments));
    w.desk().recent_calls()->set_rows(std::move(recent));
    ui.settle();
  };
  const std::vector<DepartmentEntry> desk = {
      department("Sales", 2, {{"c1", "Ann", "0:10", 1}, {"c2", "Bob", "0:05", 2}}, true),
      department("Care", 1, {{"c3", "Cy", "0:01", 1}}),
      department("Billing", 0, {}),
  };
  const std::vector<RecentCallEntry> recent = {{"r1", "Dee", "1:02", "09:14", true},
                                               {"r2", "Eve", "0:40", "09:20", false}};
  post(desk, recent);
  EXPECT_EQ(shown(ui, "DepartmentSection"), (std::vector<std::string>{"Sales 2", "Care 1", "Billing 0"}));
  EXPECT_EQ(shown(ui, "WaitingCallerRow"), (std::vector<std::string>{"c1 Ann", "c2 Bob", "c3 Cy"}));
  // Only Sales has a team, so one of the three sections loads a note line.
  EXPECT_EQ(ui.items("DepartmentNoteLine").size(), 1u);
  // These maps are the baseline for the rest of the test; later steps compare against the
  // instances recorded here.
  const Rows sections = rows_named(ui, "DepartmentSection");
  const Rows callers = rows_named(ui, "WaitingCallerRow");
  const Rows calls = rows_named(ui, "RecentCallRow");
  QPointer<QQuickItem> note = ui.item("DepartmentNoteLine");

  // The same rows again: every instance stays.
  post(desk, recent);
  // Comparing the maps compares keys and item pointers, so a row rebuilt with identical texts
  // would fail here.
  EXPECT_EQ(rows_named(ui, "DepartmentSection"), sections);
  EXPECT_EQ(rows_named(ui, "WaitingCallerRow"), callers);
  EXPECT_EQ(rows_named(ui, "RecentCallRow"), calls);
  EXPECT_EQ(ui.item("DepartmentNoteLine"), note.data());

  // New texts: same instances, new texts, and a press on a row survives the post.
  const QPointF on_row = UiHarness::rect_of(calls.at("Dee")).center();
  // The press is held across the next post. A row destroyed and rebuilt would come back with a
  // touch area that is not pressed.
  ui.press(on_row);
  ASSERT_TRUE(ui.item("touch", calls.at("Dee"))->property("pressed").toBool());
  auto changed = desk;
  changed[0].waiting = 3;
  // Only the caller's name changes; the id "c2" stays, and with it the key in rows_named.
  changed[0].callers[1].caller = "Bobby";
  auto recent_changed = recent;
  recent_changed[0].detail = "1:03";
  post(changed, recent_changed);
  EXPECT_EQ(rows_named(ui, "DepartmentSection").size(), 3u);
  EXPECT_EQ(rows_named(ui, "WaitingCallerRow"), callers);
  EXPECT_EQ(rows_named(ui, "RecentCallRow"), calls);
  EXPECT_EQ(shown(ui, "DepartmentSection")[0], "Sales 3");
  EXPECT_EQ(shown(ui, "WaitingCallerRow")[1], "c2 Bobby");
  // Read through the pointer saved at the start, which shows that the old instance itself took the
  // new text.
  EXPECT_EQ(sections.at("Sales")->property("shown").toString(), "Sales 3");
  EXPECT_TRUE(ui.item("touch", calls.at("Dee"))->property("pressed").toBool());
  ui.release(on_row);

  // Shorter: Care goes, Ann was taken; everything else stays.
  post({department("Sales", 1, {{"c2", "Bobby", "0:06", 1}}, true), department("Billing", 0, {})}, recent_changed);
  EXPECT_TRUE(sections.at("Care").isNull());
  EXPECT_TRUE(callers.at("c1").isNull());
  // Cy was never removed by itself: its row sat inside the Care section and went with it.
  EXPECT_TRUE(callers.at("c3").isNull());
  EXPECT_EQ(rows_named(ui, "DepartmentSection").at("Sales"), sections.at("Sales"));
  EXPECT_EQ(rows_named(ui, "DepartmentSection").at("Billing"), sections.at("Billing"));
  EXPECT_EQ(rows_named(ui, "WaitingCallerRow").at("c2"), callers.at("c2"));
  EXPECT_EQ(ui.item("DepartmentNoteLine"), note.data());

  // Longer: a department in the middle and a new call; the others stay, order follows the model.
  post({department("Sales", 1, {{"c2", "Bobby", "0:07", 1}}, true),
        department("Support", 1, {{"c7", "Flo", "0:00", 1}}), department("Billing", 0, {})},
       {{"r0", "Gus", "", "09:30", true}, recent_changed[0], recent_changed[1]});
  // Support comes in between the other two, so Billing moves from second to third place and must
  // still be the same instance.
  EXPECT_EQ(shown(ui, "DepartmentSection"), (std::vector<std::string>{"Sales 1", "Support 1", "Billing 0"}));
  EXPECT_EQ(rows_named(ui, "DepartmentSection").at("Billing"), sections.at("Billing"));
  EXPECT_EQ(rows_named(ui, "WaitingCallerRow").at("c2"), callers.at("c2"));
  // Gus is added in front, which moves Dee and Eve down by one without rebuilding them.
  EXPECT_EQ(shown(ui, "RecentCallRow"), (std::vector<std::string>{"Gus", "Dee", "Eve"}));
  EXPECT_EQ(rows_named(ui, "RecentCallRow").at("Dee"), calls.at("Dee"));
  EXPECT_EQ(rows_named(ui, "RecentCallRow").at("Eve"), calls.at("Eve"));

  // A department that stops reporting a team loses its note line, the section stays.
  post({department("Sales", 1, {{"c2", "Bobby", "0:08", 1}}, false)}, recent_changed);
  // An inactive Loader destroys the item it had loaded, so the saved pointer turns null while the
  // section around it stays.
  EXPECT_TRUE(note.isNull());
  EXPECT_EQ(rows_named(ui, "DepartmentSection").at("Sales"), sections.at("Sales"));

  // Replacing the rows builds every row anew.
  w.desk().recent_calls()->replace_rows(recent_changed);
  ui.settle();
  EXPECT_TRUE(calls.at("Dee").isNull());
  EXPECT_EQ(shown(ui, "RecentCallRow"), (std::vector<std::string>{"Dee", "Eve"}));
  // The streamed message is evaluated only when the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(ui.warnings().isEmpty()) << ui.warnings().front().toString().toStdString();
}

}  // namespace
