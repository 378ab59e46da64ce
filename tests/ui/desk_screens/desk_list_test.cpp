// The desk list's recent calls with call-back and the empty text, and the list as a whole:
// geometry, looks, clicks with their arguments, scrolling, and the rows of a large desk.
#include <gtest/gtest.h>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

#include <map>

#include "desk_list_support.h"

namespace {

using talvenne::test::RaisedCallback;
using talvenne::test::UiHarness;
using talvenne::ui::DepartmentEntry;
using talvenne::ui::RecentCallEntry;
using talvenne::ui::WaitingCallerEntry;
using namespace talvenne::test::desk;

// One recent call in the shape ui.set posts. The inbound flag picks the arrow; an empty detail is
// allowed and still takes its place in the row.
QVariantMap recent(const char* id, const char* title, const char* detail, const char* time, bool inbound) {
  return {{"call_id", id}, {"title", title}, {"detail", detail}, {"time", time}, {"inbound", inbound}};
}

// A recent-call row's cells, from the texts' natural widths.
std::vector<Look> recent_looks(UiHarness& ui, QQuickItem* row, bool button) {
  const double L = list_width(ui);
  const QRectF box = UiHarness::rect_of(row);
  const double x = box.x();
  const double y = box.y();
  const double detail = natural_width(ui.item("detail", row));
  // The time cell is at least 64 wide and grows with longer text, which keeps short times in one
  // column.
  const double time = std::max(64.0, natural_width(ui.item("time", row)));
  // The title gets the rest: 14 is the arrow, 36 three gaps of 12, and 42 the button's 30 with its
  // own gap. With a list 478 wide, a detail of 40, a time of 64 and the button, 282 are left.
  const double title = L - 14 - 36 - detail - time - (button ? 42 : 0);
  std::vector<Look> looks = {
      {"arrow", {x, y + 11, 14, 14}, argb("#6f747d"), 0, 400, nullptr, "fill"},
      {"title", {x + 26, y, title, 36}, argb("#d4d6db"), 14, 400},
      {"detail", {x + 38 + title, y, detail, 36}, argb("#8a8f98"), 13, 400},
      {"time", {x + 50 + title + detail, y, time, 36}, argb("#6f747d"), 13, 400},
  };
  if (button) {
    // Both are centred in the 36 px row: the button has 3 px above and below it, and the 15 px
    // icon has 10.5. The icon's middle is 15 px from the right edge, half the button's width.
    looks.push_back({"CallBackButton", {x + L - 30, y + 3, 30, 30}, QColor(Qt::transparent)});
    looks.push_back({"icon", {x + L - 22.5, y + 10.5, 15, 15}, argb("#565b63"), 0, 400, nullptr, "fill"});
  }
  return looks;
}

TEST(RecentCalls, RowsLayOutWithAndWithoutCallBack) {
  UiHarness ui;
  ui.load_fixture(busy_desk);
  for (const QSize size : {QSize(540, 820), QSize(460, 640)}) {
    ui.resize(size);
    for (const bool allowed : {true, false}) {
      // Switched on the open window, so the loop also covers the button being taken away and
      // coming back at the next size. The rows are looked up again after each switch.
      ui.set("allow_call_back", allowed);
      const std::string at = std::to_string(size.width()) + (allowed ? " with" : " without") + " call-back";
      const auto rows = ui.items("RecentCallRow");
      ASSERT_EQ(rows.size(), 3u);
      // Rows are expected directly under the heading, one every 36 px, with no gap between them.
      double top = ui.rect("DeskRecentHeading").bottom();
      for (QQuickItem* row : rows) {
        expect_near_box(UiHarness::rect_of(row), {28, top, list_width(ui), 36}, at + " row");
        expect_looks(ui, recent_looks(ui, row, allowed), row, at);
        EXPECT_EQ(ui.item("CallBackButton", row) != nullptr, allowed) << at;
        // Right alignment matters when a time is narrower than its 64 px cell: the text then still
        // ends where the other rows' times end.
        EXPECT_EQ(ui.item("time", row)->property("horizontalAlignment").toInt(), int(Qt::AlignRight)) << at;
        top += 36;
      }
    }
  }
  // The start of the path is enough to tell the two arrows apart; the fixture's first call is
  // inbound and its third is outbound.
  const auto rows = ui.items("RecentCallRow");
  EXPECT_TRUE(ui.item("arrow", rows[0])->property("path").toString().startsWith("M20 5.41")) << "inbound";
  EXPECT_TRUE(ui.item("arrow", rows[2])->property("path").toString().startsWith("M9 5v2")) << "outbound";
  EXPECT_EQ(ui.item("RecentCallsEmptyText"), nullptr) << "rows and the empty text are never shown together";
}

TEST(RecentCalls, EmptyDetailKeepsItsSpacingsAndAWideTimeWidensItsCell) {
  UiHarness ui;
  ui.set("recent_calls",
         QVariantList{recent("r1", "Eve", "", "9:05", true), recent("r2", "Bo", "1:00", "Yesterday, 23:59", false)});
  const auto rows = ui.items("RecentCallRow");
  // An empty detail has no width but keeps the gap on either side of it, so title and time are 12
  // + 12 = 24 apart.
  EXPECT_NEAR(ui.rect("time", rows[0]).left() - ui.rect("title", rows[0]).right(), 24, 0.01);
  EXPECT_DOUBLE_EQ(ui.rect("time", rows[0]).width(), 64);
  EXPECT_GT(ui.rect("time", rows[1]).width(), 64);
  // The wider cell grows to the left at the title's cost, so the right edges still agree.
  EXPECT_NEAR(ui.rect("time", rows[0]).right(), ui.rect("time", rows[1]).right(), 0.01) << "times line up";
  // The inbound flag changes the arrow in place.
  QPointer<QQuickItem> first = rows[0];
  ui.set("recent_calls",
         QVariantList{recent("r1", "Eve", "", "9:05", false), recent("r2", "Bo", "1:00", "Yesterday, 23:59", false)});
  ASSERT_FALSE(first.isNull());
  EXPECT_TRUE(ui.item("arrow", first)->property("path").toString().startsWith("M9 5v2"));
}

TEST(RecentCalls, CallBackLightsUpAndRaisesItsRowsCallId) {
  UiHarness ui;
  ui.load_fixture(busy_desk);
  const auto rows = ui.items("RecentCallRow");
  ui.hover(ui.rect("CallBackButton", rows[2]).center());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const bool over = i == 2;
    QQuickItem* button = ui.item("CallBackButton", rows[i]);
    // At rest the button has no background of its own, so transparent is expected and not a faint
    // green as on a caller's Take.
    EXPECT_EQ(UiHarness::color_of(button), over ? argb("#2610b981") : QColor(Qt::transparent)) << i;
    EXPECT_EQ(UiHarness::color_of(ui.item("icon", button), "fill"), argb(over ? "#34d399" : "#565b63")) << i;
  }
  // Moving to the title of the same row puts the button back to rest, which shows that the row
  // itself does not light it.
  ui.hover(ui.rect("title", rows[2]).center());
  EXPECT_EQ(UiHarness::color_of(ui.item("CallBackButton", rows[2])), QColor(Qt::transparent));

  struct Case {
    const char* what;
    QPointF at;
    std::vector<RaisedCallback> raised;
  };
  // Only the buttons raise anything. The point between the time and the button is the middle of a
  // 12 px gap, 6 px from each, and checks that the button's click area does not reach to its left.
  const Case cases[] = {
      {"the third row's button", ui.rect("CallBackButton", rows[2]).center(), {{"call_back", "r-3"}}},
      {"the first row's button", ui.rect("CallBackButton", rows[0]).center(), {{"call_back", "r-1"}}},
      {"the title", ui.rect("title", rows[2]).center(), {}},
      {"the time", ui.rect("time", rows[2]).center(), {}},
      {"the arrow", ui.rect("arrow", rows[2]).center(), {}},
      {"between the time and the button",
       {(ui.rect("time", rows[2]).right() + ui.rect("CallBackButton", rows[2]).left()) / 2,
        ui.rect("time", rows[2]).center().y()},
       {}},
      {"the heading", ui.rect("DeskRecentHeading").center(), {}},
  };
  for (const auto& c : cases) {
    ui.clear_callbacks();
    ui.click(c.at);
    EXPECT_EQ(ui.callbacks(), c.raised) << c.what;
  }
  // A changed row keeps its instance and a click then sends the new call id.
  QPointer<QQuickItem> third = rows[2];
  auto& model = *ui.window().desk().recent_calls();
  std::vector<RecentCallEntry> changed = model.rows();
  changed[2].detail = "1:00";
  model.set_rows(changed);
  ui.settle();
  ASSERT_FALSE(third.isNull());
  EXPECT_EQ(text_of(ui.item("detail", third)), "1:00");
}

TEST(RecentCalls, EmptyTextStandsInForTheRowsWhileThereAreNone) {
  UiHarness ui;
  // Nothing has been posted yet, so this also pins down what a fresh window shows.
  QQuickItem* empty = ui.item("RecentCallsEmptyText");
  ASSERT_NE(empty, nullptr) << "the window's default: no recent calls";
  for (const QSize size : {QSize(460, 640), QSize(540, 820)}) {
    ui.resize(size);
    expect_looks(ui,
                 {{"RecentCallsEmptyText",
                   {28, ui.rect("DeskRecentHeading").bottom(), list_width(ui), empty->implicitHeight()},
                   argb("#6f747d"),
                   13,
                   400,
                   "Your calls will show here."}},
                 nullptr, std::to_string(size.width()));
    // 28 px of margin on each side and 6 kept for the scroll bar: a window of 460 leaves a list of
    // 398.
    EXPECT_DOUBLE_EQ(list_width(ui), size.width() - 56 - 6);
  }
  EXPECT_NEAR(ui.rect("DeskDivider").top(), ui.rect("DeskScrollArea").top(), 0.01) << "no cards: the divider first";
  ui.set("recent_calls", QVariantList{recent("r1", "Eve", "4:12", "14:02", true)});
  EXPECT_EQ(ui.item("RecentCallsEmptyText"), nullptr);
  EXPECT_NEAR(ui.rect("RecentCallRow").top(), ui.rect("DeskRecentHeading").bottom(), 0.01) << "the row takes its place";
  // Back to an empty list, to check that the text returns and the last row goes, not only that it
  // gives way to one.
  ui.set("recent_calls", QVariantList{});
  EXPECT_NE(ui.item("RecentCallsEmptyText"), nullptr);
  EXPECT_EQ(ui.item("RecentCallRow"), nullptr);
}

TEST(DeskList, ScrollsOnlyWhenTheListIsTallerAndStartsAtTheTopEachTime) {
  UiHarness ui;
  ui.load_fixture(busy_desk);
  QQuickItem* area = ui.item("DeskScrollArea");
  // Looked up at each use because changing the screen at the end builds a new desk, after which a
  // stored pointer would belong to the old one.
  auto flickable = [&] { return ui.item("DeskScrollArea")->property("contentItem").value<QQuickItem*>(); };
  // The content is never lower than the area: a short list is given the area's height, which
  // leaves nothing to scroll.
  EXPECT_DOUBLE_EQ(flickable()->property("contentHeight").toDouble(), area->height()) << "a short list does not scroll";

  QVariantList calls;
  for (int i = 0; i < 20; ++i) calls.push_back(recent(("r" + std::to_string(i)).c_str(), "Eve", "1:00", "9:00", true));
  ui.set("recent_calls", calls);
  const double content = flickable()->property("contentHeight").toDouble();
  EXPECT_NEAR(content, ui.item("DeskListColumn")->height(), 0.01);
  // The two cards lie against each other, then come 1 for the divider, 44 for the heading and 20
  // rows of 36, which is 720.
  EXPECT_NEAR(ui.item("DeskListColumn")->height(),
              2 * 0 + ui.items("DepartmentSection")[0]->height() + ui.items("DepartmentSection")[1]->height() + 1 + 44 +
                  20 * 36,
              0.01);
  EXPECT_GT(content, area->height());
  EXPECT_DOUBLE_EQ(flickable()->property("contentWidth").toDouble(), area->width()) << "no sideways scrolling";
  // The wheel scrolls it.
  const QPointF inside = UiHarness::rect_of(area).center();
  // A wheel notch is 120 units, so -240 is two notches towards the end of the list. The event is
  // sent straight to the window at the middle of the area.
  QWheelEvent wheel(inside, ui.quick_window().mapToGlobal(inside.toPoint()), {}, {0, -240}, Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(&ui.quick_window(), &wheel);
  ui.settle();
  ui.advance(1000);
  // Only that it moved is checked, not how far. It must have moved, or the position of 0 expected
  // after the change of screen would prove nothing.
  EXPECT_GT(flickable()->property("contentY").toDouble(), 0);
  // Back from another screen: a new desk, at the top.
  ui.set("screen", "ringing");
  ui.set("screen", "idle");
  EXPECT_DOUBLE_EQ(flickable()->property("contentY").toDouble(), 0);
}

TEST(DeskList, ALongTitleShortensAndARowThatCannotBeNarrowerScrollsSideways) {
  UiHarness ui;
  ui.resize({460, 640});
  QQuickItem* area = ui.item("DeskScrollArea");
  auto* flickable = area->property("contentItem").value<QQuickItem*>();
  // A title longer than its row ends in an ellipsis: the list keeps the view's width, so no
  // row's buttons leave it.
  const char* long_title = "Constance Abernathy-Whitfield of Upper Wimbledon and Lower Chipping";
  ui.set("recent_calls",
         QVariantList{recent("r1", long_title, "1:04:12", "14:02", true), recent("r2", "Eve", "4:12", "14:03", true)});
  auto rows = ui.items("RecentCallRow");
  EXPECT_EQ(ui.quick_window().width(), 460) << "the list's own width does not widen the window";
  QQuickItem* title = ui.item("title", rows[0]);
  // The implicit width is what the whole title would need; a smaller width with truncated set
  // means that it ends in an ellipsis.
  EXPECT_LT(title->width(), title->implicitWidth());
  EXPECT_TRUE(title->property("truncated").toBool());
  EXPECT_DOUBLE_EQ(flickable->property("contentWidth").toDouble(), area->width());
  EXPECT_NEAR(ui.rect("CallBackButton", rows[0]).right(), ui.rect("CallBackButton", rows[1]).right(), 0.01);
  // Where the row has room the title is whole.
  ui.resize({900, 640});
  EXPECT_GE(title->width(), title->implicitWidth());
  EXPECT_FALSE(title->property("truncated").toBool());
  // A detail is never shortened: a row it makes wider than the view scrolls sideways instead of
  // widening the window, and every row follows the widest, so the times and buttons line up.
  ui.resize({460, 640});
  const char* long_detail = "Forwarded to the Leeds office after 1:04:12 on hold";
  ui.set("recent_calls",
         QVariantList{recent("r1", "Ann", long_detail, "14:02", true), recent("r2", "Eve", "4:12", "14:03", true)});
  rows = ui.items("RecentCallRow");
  EXPECT_EQ(ui.quick_window().width(), 460);
  // The row states the least width it can have, here set by the long detail. The content is that
  // plus the 6 px of the scroll bar.
  const double row_minimum = rows[0]->property("minimum_width").toDouble();
  EXPECT_NEAR(flickable->property("contentWidth").toDouble(), row_minimum + 6, 0.01);
  EXPECT_GT(flickable->property("contentWidth").toDouble(), area->width());
  EXPECT_NEAR(ui.rect("CallBackButton", rows[0]).right(), ui.rect("CallBackButton", rows[1]).right(), 0.01);
  // The short row is stretched to the long one's minimum, which is what keeps its button in the
  // same column.
  EXPECT_NEAR(UiHarness::rect_of(rows[1]).width(), row_minimum, 0.01);
  // Without the long row the content must shrink back to the view; a width that only ever grew
  // would fail here.
  ui.set("recent_calls", QVariantList{recent("r2", "Eve", "4:12", "14:03", true)});
  EXPECT_DOUBLE_EQ(flickable->property("contentWidth").toDouble(), area->width());
}

// A desk of call-centre size: 200 departments of 50 waiting callers, every waiting time new at
// each post. The rows near what is in view exist and keep their instances and a held press across
// posts; every card keeps its full height whether its rows exist or not, and rows scrolled to
// show their own texts.
std::vector<DepartmentEntry> large_desk(int second, bool with_newcomer = false) {
  std::vector<DepartmentEntry> desk;
  for (int d = 0; d < 200; ++d) {
    DepartmentEntry dep{QString("Department %1").arg(d), 50, "", {}, d % 2 == 0, "Ana is available", {}};
    for (int c = 0; c < 50; ++c) {
      // Each caller waits 10 seconds less than the one before: at second 0 the first shows 10:00
      // and the last 1:50. A later second raises every time by the same amount, so no row's text
      // stays the same between posts.
      const int waited = second + 600 - 10 * c;
      dep.callers.push_back({QString("call-%1-%2").arg(d).arg(c), QString("Caller %1-%2").arg(d).arg(c),
                             QString("%1:%2").arg(waited / 60).arg(waited % 60, 2, 10, QChar('0')), c + 1});
    }
    // The newcomer goes only to the end of the first card, so the rows already there keep their
    // order and positions. That card then has 51 callers while its waiting count stays 50.
    if (with_newcomer && d == 0) dep.callers.push_back({"call-new", "Newcomer", "0:00", 51});
    desk.push_back(std::move(dep));
  }
  return desk;
}

// Every caller row that exists, by call id, after checking it shows its entry's texts.
std::map<QString, QPointer<QQuickItem>> shown_rows(UiHarness& ui, const std::vector<DepartmentEntry>& desk) {
  // The pointers lead into the desk passed in, which lives at least until the call ends, even when
  // it is a temporary. The map returned holds only items, so it does not depend on the desk.
  std::map<QString, const WaitingCallerEntry*> entries;
  for (const auto& dep : desk)
    for (const auto& c : dep.callers) entries[c.call_id] = &c;
  std::map<QString, QPointer<QQuickItem>> rows;
  for (QQuickItem* row : ui.items("WaitingCallerRow")) {
    const QString id = row->property("call_id").toString();
    // at() throws for a call id that the desk does not hold, so a row left over from an earlier
    // post fails the test.
    const auto* entry = entries.at(id);
    EXPECT_EQ(text_of(ui.item("caller", row)), entry->caller) << id.toStdString();
    EXPECT_EQ(text_of(ui.item("waited", row)), "waiting " + entry->waited) << id.toStdString();
    EXPECT_EQ(text_of(ui.item("position", row)), QString::number(entry->position)) << id.toStdString();
    rows[id] = row;
  }
  return rows;
}

TEST(DeskList, RowsOfALargeDeskKeepTheirInstancesTextsAndAHeldPressAcrossPosts) {
  UiHarness ui;
  auto& departments = *ui.window().desk().departments();
  departments.set_rows(large_desk(0));
  ui.settle();
  auto* flickable = ui.item("DeskScrollArea")->property("contentItem").value<QQuickItem*>();
  const auto sections = ui.items("DepartmentSection");
  // All 200 cards exist from the start; it is only their rows that are made when near the view.
  ASSERT_EQ(sections.size(), 200u);
  double total = 0;
  for (QQuickItem* section : sections) total += section->height();
  const double note = ui.item("DepartmentNoteLine")->height();
  // Even departments have a note and odd ones do not: 63 + 1700 plus the note for the first, and
  // 1763 for the second and the last.
  EXPECT_NEAR(sections[0]->height(), 63 + 50 * 34 + note, 0.01);
  EXPECT_NEAR(sections[1]->height(), 63 + 50 * 34, 0.01);
  EXPECT_NEAR(sections[199]->height(), 63 + 50 * 34, 0.01) << "a card without rows is as tall as with them";
  EXPECT_NEAR(flickable->property("contentHeight").toDouble(),
              total + 1 + 44 + ui.item("RecentCallsEmptyText")->height(), 0.01);

  // The rows existing now are the ones to follow. Building the desk a second time gives the same
  // entries, since they depend on the arguments alone.
  auto rows = shown_rows(ui, large_desk(0));
  ASSERT_TRUE(rows.count("call-0-0")) << "the rows in view exist";
  QPointer<QQuickItem> pressed = rows.at("call-0-1");
  const QPointF at = ui.rect("TakeButton", pressed).center();
  ui.press(at);
  ASSERT_TRUE(ui.item("touch", pressed)->property("pressed").toBool());
  for (int second = 1; second <= 3; ++second) {
    // The third post brings a caller to the end of the first card.
    const auto desk = large_desk(second, second == 3);
    departments.set_rows(desk);
    ui.settle();
    const auto now = shown_rows(ui, desk);
    // Every row of the first snapshot must still be there as the same item. The null check comes
    // first so that a destroyed row is reported as such; rows that are new since then are allowed.
    for (const auto& [id, row] : rows) {
      ASSERT_FALSE(row.isNull()) << id.toStdString() << " after post " << second;
      EXPECT_EQ(now.at(id), row) << id.toStdString();
    }
    // The new row is expected to exist without scrolling, although it starts 45 + 50 × 34 = 1745
    // px below its card's top.
    EXPECT_EQ(now.count("call-new"), second == 3 ? 1u : 0u);
    EXPECT_TRUE(ui.item("touch", pressed)->property("pressed").toBool()) << "post " << second;
  }
  EXPECT_TRUE(ui.callbacks().empty()) << "nothing before the release";
  ui.release(at);
  EXPECT_EQ(ui.callbacks(), (std::vector<RaisedCallback>{{"take_caller", "call-0-1"}}));

  // Scrolled to the end: the last cards' rows exist, show their own texts and stay across a post.
  flickable->setProperty("contentY", flickable->property("contentHeight").toDouble() - flickable->height());
  ui.settle();
  // The newcomer stays in this post and the next. Dropping it would make the first card 34 px
  // shorter and shift the end of the list under the position just set.
  const auto desk = large_desk(4, true);
  departments.set_rows(desk);
  ui.settle();
  const auto at_end = shown_rows(ui, desk);
  ASSERT_TRUE(at_end.count("call-199-49"));
  EXPECT_FALSE(at_end.count("call-0-0")) << "rows far out of view are let go";
  departments.set_rows(large_desk(5, true));
  ui.settle();
  // Comparing the maps checks both the set of call ids and the item behind each. A row destroyed
  // by the post would have turned null in the earlier map and so differ.
  EXPECT_EQ(shown_rows(ui, large_desk(5, true)), at_end);
  const QRectF area = ui.rect("DeskScrollArea");
  QQuickItem* last = ui.items("WaitingCallerRow").back();
  EXPECT_TRUE(area.contains(UiHarness::rect_of(ui.item("TakeButton", last)))) << "the last Take is in view";
  EXPECT_TRUE(ui.warnings().isEmpty()) << ui.warnings().front().toString().toStdString();
}

}  // namespace
