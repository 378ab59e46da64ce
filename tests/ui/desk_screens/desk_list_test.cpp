// The desk's scrolling list: queue cards with their waiting callers and team line, the "Recent"
// heading, the recent calls with call-back, and the empty text: geometry, looks, conditional
// parts, clicks with their arguments, a press held across reposts, and scrolling.
#include <gtest/gtest.h>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

#include <map>

#include "desk_probes.h"

namespace {

using talvenne::test::RaisedCallback;
using talvenne::test::UiHarness;
using talvenne::ui::DepartmentEntry;
using talvenne::ui::RecentCallEntry;
using talvenne::ui::WaitingCallerEntry;
using namespace talvenne::test::desk;

const char* const busy_desk = "tests/ui/desk_screens/fixtures/busy_desk.json";

QVariantMap caller(const char* id, const QString& name, const char* waited, int position) {
  return {{"call_id", id}, {"caller", name}, {"waited", waited}, {"position", position}};
}

QVariantMap department(const QString& name, int waiting, QVariantList callers = {}, bool has_team = false,
                       const QString& team_line = "") {
  return {{"name", name}, {"waiting", waiting}, {"callers", callers}, {"has_team", has_team}, {"team_line", team_line}};
}

QVariantMap recent(const char* id, const char* title, const char* detail, const char* time, bool inbound) {
  return {{"call_id", id}, {"title", title}, {"detail", detail}, {"time", time}, {"inbound", inbound}};
}

// The list's width: the scroll area's content less the 6 px kept for the bar.
double list_width(UiHarness& ui) { return ui.item("DeskListColumn")->width(); }

TEST(QueueCards, CountTextAndStyleFollowWaitingAlone) {
  struct Case {
    int waiting;
    int callers;
    const char* text;
    const char* colour;
    int weight;
  };
  const Case cases[] = {{0, 0, "No one waiting", "#6f747d", 400},    {1, 1, "1 caller waiting", "#f87171", 600},
                        {2, 2, "2 callers waiting", "#f87171", 600}, {12, 2, "12 callers waiting", "#f87171", 600},
                        {3, 0, "3 callers waiting", "#f87171", 600}, {-1, 0, "-1 callers waiting", "#6f747d", 400}};
  UiHarness ui;
  for (const auto& c : cases) {
    QVariantList callers;
    for (int i = 0; i < c.callers; ++i)
      callers.push_back(caller(("c" + std::to_string(i)).c_str(), "Ann", "0:10", i + 1));
    ui.set("departments", QVariantList{department("Sales", c.waiting, callers)});
    QQuickItem* section = ui.item("DepartmentSection");
    ASSERT_NE(section, nullptr);
    QQuickItem* count = ui.item("count", section);
    EXPECT_EQ(text_of(count), c.text) << c.waiting;
    EXPECT_EQ(UiHarness::color_of(count), argb(c.colour)) << c.waiting;
    EXPECT_EQ(font_of(count).weight(), c.weight) << c.waiting;
    EXPECT_EQ(ui.items("WaitingCallerRow", section).size(), std::size_t(c.callers)) << c.waiting;
    EXPECT_DOUBLE_EQ(section->height(), 63 + 34 * c.callers) << c.waiting;
  }
}

// Every card, caller row and note line of the list, from the texts' natural widths.
std::vector<Look> card_looks(UiHarness& ui, QQuickItem* section) {
  const double L = list_width(ui);
  const QRectF box = UiHarness::rect_of(section);
  const double x = box.x();
  EXPECT_NEAR(x, 28, 0.01);
  EXPECT_NEAR(box.width(), L, 0.01);
  std::vector<Look> looks = {
      {"divider", {x, box.y(), L, 1}, argb("#12ffffff")},
      {"title", {x, box.y() + 1, natural_width(ui.item("title", section)), 44}, argb("#e8e9ec"), 15, 600},
  };
  QQuickItem* count = ui.item("count", section);
  looks.push_back({"count",
                   {x + L - natural_width(count), box.y() + 1, natural_width(count), 44},
                   std::nullopt,
                   13,
                   font_of(count).weight()});
  return looks;
}

std::vector<Look> caller_looks(UiHarness& ui, QQuickItem* row, double x, double y) {
  const double L = list_width(ui);
  const double waited = natural_width(ui.item("waited", row));
  const double caller_w = L - 114 - waited;
  return {
      {"position", {x, y, 14, 34}, argb("#f87171"), 13, 600},
      {"caller", {x + 28, y, caller_w, 34}, argb("#e8e9ec"), 14, 400},
      {"waited", {x + 28 + caller_w + 14, y, waited, 34}, argb("#a7abb3"), 13, 400},
      {"TakeButton", {x + L - 58, y + 4, 58, 26}, argb("#2610b981")},
      {"label",
       {x + L - 29 - natural_width(ui.item("label", row)) / 2, any, any, any},
       argb("#34d399"),
       12,
       600,
       "Take"},
  };
}

TEST(QueueCards, LayOutAtPreferredAndMinimumSize) {
  UiHarness ui;
  ui.load_fixture(busy_desk);
  for (const QSize size : {QSize(540, 820), QSize(460, 640)}) {
    ui.resize(size);
    const std::string at = std::to_string(size.width());
    const auto sections = ui.items("DepartmentSection");
    ASSERT_EQ(sections.size(), 2u);
    double top = ui.rect("DeskScrollArea").top();
    for (QQuickItem* section : sections) {
      const QRectF box = UiHarness::rect_of(section);
      EXPECT_NEAR(box.top(), top, 0.01) << at << " cards follow one another";
      expect_looks(ui, card_looks(ui, section), section, at);
      const auto rows = ui.items("WaitingCallerRow", section);
      for (std::size_t i = 0; i < rows.size(); ++i) {
        const double y = box.top() + 45 + 34 * double(i);
        EXPECT_NEAR(UiHarness::rect_of(rows[i]).top(), y, 0.01) << at;
        expect_looks(ui, caller_looks(ui, rows[i], box.x(), y), rows[i], at);
        EXPECT_NEAR(ui.rect("label", rows[i]).center().y(), y + 17, 0.01) << at << " Take label centred";
      }
      QQuickItem* note = ui.item("DepartmentNoteLine", section);
      ASSERT_NE(note, nullptr);
      const double note_y = box.top() + 45 + 34 * double(rows.size());
      expect_looks(ui, {{"DepartmentNoteLine", {box.x(), note_y, list_width(ui), any}, argb("#6f747d"), 13, 400}},
                   section, at);
      EXPECT_NEAR(box.height(), 63 + 34 * double(rows.size()) + note->height(), 0.01) << at;
      top = box.bottom();
    }
    expect_looks(ui,
                 {{"DeskDivider", {28, top, list_width(ui), 1}, argb("#12ffffff")},
                  {"DeskRecentHeading", {28, top + 1, list_width(ui), 44}, argb("#e8e9ec"), 15, 600, "Recent"}},
                 nullptr, at);
  }
  EXPECT_EQ(text_of(ui.item("waited")), "waiting 2:05");
  EXPECT_EQ(text_of(ui.item("DepartmentNoteLine")), "Bo Berg and Cy Dahl take calls here too.");
}

TEST(QueueCards, NoteLineFollowsHasTeamAndAWrappedLineMakesTheCardTaller) {
  UiHarness ui;
  ui.set("departments", QVariantList{department("Sales", 0, {}, false, "Only you take calls here."),
                                     department("Care", 0, {}, true, "Only you take calls here.")});
  auto sections = ui.items("DepartmentSection");
  EXPECT_EQ(ui.item("DepartmentNoteLine", sections[0]), nullptr) << "has_team false: no note whatever team_line holds";
  ASSERT_NE(ui.item("DepartmentNoteLine", sections[1]), nullptr);
  EXPECT_DOUBLE_EQ(sections[0]->height(), 63);
  const double one_line = ui.item("DepartmentNoteLine", sections[1])->height();
  EXPECT_DOUBLE_EQ(sections[1]->height(), 63 + one_line);

  const char* long_line =
      "Bo Berg, Cy Dahl, Di Ek, Flo Gray, Gus Holm and Ida Jansson take calls here too, and Jo Kask when she is on "
      "shift at the front desk.";
  ui.set("departments", QVariantList{department("Sales", 0, {}, true, long_line), department("Care", 0)});
  sections = ui.items("DepartmentSection");
  const double wrapped = ui.item("DepartmentNoteLine", sections[0])->height();
  EXPECT_GE(wrapped, 2 * one_line);
  EXPECT_DOUBLE_EQ(sections[0]->height(), 63 + wrapped);
  EXPECT_NEAR(UiHarness::rect_of(sections[1]).top(), UiHarness::rect_of(sections[0]).bottom(), 0.01);
  // A narrower window wraps it onto more lines still.
  ui.resize({460, 820});
  EXPECT_GT(ui.item("DepartmentNoteLine", sections[0])->height(), wrapped);
}

// Names from outside as long as 300 characters, in words or as one word: the department's name
// and the caller's shorten (the whole of each under the pointer), the team line breaks inside
// the word, and the card keeps the view's width with every Take in view.
TEST(QueueCards, LongCallerAndDepartmentNamesShortenAndTakeStaysInView) {
  struct Case {
    const char* what;
    const char* words;  // repeated to 300 characters; null: the names that fit
    bool shortened;
    const char* picture;  // with the tooltips; null: none
  };
  const Case cases[] = {{"names that fit", nullptr, false, nullptr},
                        {"300 characters in words", "Emergency Small Animal Triage and Aftercare ", true,
                         "desk-queue-card-300-character-names"},
                        {"a word of 300 characters", "Fitzgerald-Winterbottom-", true, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each text its own, so a tooltip is told apart from the others.
    const auto named = [&](const char* fits, const char* start) {
      if (c.words == nullptr) return QString::fromUtf8(fits);
      return (start + QString::fromUtf8(c.words).repeated(300)).left(300);
    };
    const QString name = named("Appointments", "Department-");
    const QString caller_name = named("Bartholomew Fitzgerald-Winterbottom", "Caller-");
    const QString team_line = named("Bo Berg and Cy Dahl take calls here too.", "Team-");
    UiHarness ui;
    ui.set(
        "departments",
        QVariantList{department(name, 2, {caller("c-1", caller_name, "12:05", 1), caller("c-2", "Eve Moss", "0:42", 2)},
                                true, team_line),
                     department("Billing", 1, {caller("c-3", "Unknown", "0:09", 1)})});
    ui.settle();
    EXPECT_EQ(ui.quick_window().width(), 540) << "the names do not widen the window";
    QQuickItem* area = ui.item("DeskScrollArea");
    auto* flickable = area->property("contentItem").value<QQuickItem*>();
    EXPECT_DOUBLE_EQ(flickable->property("contentWidth").toDouble(), area->width()) << "no sideways scrolling";
    const double view_right = UiHarness::rect_of(area).right();
    const auto sections = ui.items("DepartmentSection");
    ASSERT_EQ(sections.size(), 2u);
    for (QQuickItem* section : sections) {
      const QRectF card = UiHarness::rect_of(section);
      EXPECT_NEAR(card.width(), list_width(ui), 0.01) << "every card as wide as the list";
      EXPECT_NEAR(ui.rect("count", section).right(), card.right(), 0.01);
      for (QQuickItem* take : ui.items("TakeButton", section)) {
        EXPECT_NEAR(UiHarness::rect_of(take).right(), card.right(), 0.01);
        EXPECT_LE(UiHarness::rect_of(take).right(), view_right);
      }
    }
    QQuickItem* title = ui.item("title", sections[0]);
    const auto rows = ui.items("WaitingCallerRow", sections[0]);
    ASSERT_EQ(rows.size(), 2u);
    QQuickItem* caller_text = ui.item("caller", rows[0]);
    EXPECT_EQ(title->property("truncated").toBool(), c.shortened);
    EXPECT_EQ(caller_text->property("truncated").toBool(), c.shortened);
    EXPECT_FALSE(ui.item("caller", rows[1])->property("truncated").toBool());
    // Shortened means drawn shortened: a text laid out whole past its width shows nothing.
    for (QQuickItem* text : {title, caller_text})
      EXPECT_LE(text->property("contentWidth").toDouble(), text->width() + 0.5)
          << text->objectName().toStdString() << " is laid out wider than it is";
    if (!c.shortened) {
      EXPECT_NEAR(title->width(), title->implicitWidth(), 0.01) << "a name that fits keeps its width";
      EXPECT_GE(caller_text->width(), caller_text->implicitWidth());
    }
    const QRectF window(0, 0, ui.quick_window().width(), ui.quick_window().height());
    for (const auto& fault : cut_off_or_overlapping(ui.item("DeskScreen"), window)) ADD_FAILURE() << fault;
    if (c.picture != nullptr) {
      ui.save_png(ui.grab(), c.picture);
      ui.hover(ui.rect("caller", rows[0]).center());
      EXPECT_TRUE(tooltip_shows(ui, caller_name)) << "the whole caller's name under the pointer";
      ui.advance(600);
      ui.save_png(ui.grab(), std::string(c.picture) + "-tooltip");
      ui.hover(ui.rect("title", sections[0]).center());
      EXPECT_TRUE(tooltip_shows(ui, name)) << "the whole department's name under the pointer";
    }
    // The Take of the long name's row is the one that takes its caller.
    ui.click(ui.rect("TakeButton", rows[0]).center());
    EXPECT_EQ(ui.callbacks(), (std::vector<RaisedCallback>{{"take_caller", "c-1"}}));
    EXPECT_TRUE(ui.warnings().isEmpty()) << ui.warnings().front().toString().toStdString();
  }
}

TEST(WaitingCallers, TakeLightsUpUnderThePointerAndRaisesItsRowsCallId) {
  UiHarness ui;
  ui.load_fixture(busy_desk);
  const auto rows = ui.items("WaitingCallerRow");
  ASSERT_EQ(rows.size(), 3u);
  ui.hover(ui.rect("TakeButton", rows[1]).center());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const bool over = i == 1;
    EXPECT_EQ(UiHarness::color_of(ui.item("TakeButton", rows[i])), argb(over ? "#10b981" : "#2610b981")) << i;
    EXPECT_EQ(UiHarness::color_of(ui.item("label", rows[i])), argb(over ? "#ffffff" : "#34d399")) << i;
  }
  ui.hover(ui.rect("caller", rows[1]).center());
  EXPECT_EQ(UiHarness::color_of(ui.item("TakeButton", rows[1])), argb("#2610b981"));

  struct Case {
    const char* what;
    QPointF at;
    std::vector<RaisedCallback> raised;
  };
  const QRectF take = ui.rect("TakeButton", rows[1]);
  const Case cases[] = {
      {"Take of the second row", take.center(), {{"take_caller", "call-a2"}}},
      {"Take's corner", {take.left() + 2, take.top() + 2}, {{"take_caller", "call-a2"}}},
      {"Take of the other card", ui.rect("TakeButton", rows[2]).center(), {{"take_caller", "call-b1"}}},
      {"the caller text", ui.rect("caller", rows[1]).center(), {}},
      {"the waiting time", ui.rect("waited", rows[1]).center(), {}},
      {"the position", ui.rect("position", rows[1]).center(), {}},
      {"above Take in its row", {take.center().x(), take.top() - 2}, {}},
      {"the card's header", ui.rect("count").center(), {}},
      {"the team line", ui.rect("DepartmentNoteLine").center(), {}},
  };
  for (const auto& c : cases) {
    ui.clear_callbacks();
    ui.click(c.at);
    EXPECT_EQ(ui.callbacks(), c.raised) << c.what;
  }
  // An empty call id is passed as it is.
  ui.set("departments", QVariantList{department("Sales", 1, {caller("", "Unknown", "", 1)})});
  EXPECT_EQ(text_of(ui.item("waited")), "waiting ");
  ui.clear_callbacks();
  ui.click(ui.rect("TakeButton").center());
  EXPECT_EQ(ui.callbacks(), (std::vector<RaisedCallback>{{"take_caller", ""}}));
}

TEST(WaitingCallers, PressOnTakeHeldAcrossRepostsOfTheWaitingTimesClicksOnce) {
  UiHarness ui;
  ui.load_fixture(busy_desk);
  auto& departments = *ui.window().desk().departments();
  QPointer<QQuickItem> row = ui.items("WaitingCallerRow")[0];
  const QPointF at = ui.rect("TakeButton", row).center();
  ui.press(at);
  ASSERT_TRUE(ui.item("touch", row)->property("pressed").toBool());
  std::vector<DepartmentEntry> rows = departments.rows();
  for (const char* waited : {"2:06", "2:07", "2:08"}) {
    rows[0].callers[0].waited = waited;
    rows[0].callers[1].waited = QString("0:4") + waited[3];
    rows[1].callers[0].waited = QString("0:1") + waited[3];
    departments.set_rows(rows);
    ui.settle();
    ASSERT_FALSE(row.isNull()) << "the row instance stays";
    EXPECT_EQ(text_of(ui.item("waited", row)), QString("waiting ") + waited);
    EXPECT_TRUE(ui.item("touch", row)->property("pressed").toBool()) << waited;
  }
  EXPECT_TRUE(ui.callbacks().empty()) << "nothing before the release";
  ui.release(at);
  EXPECT_EQ(ui.callbacks(), (std::vector<RaisedCallback>{{"take_caller", "call-a1"}}));
}

// A recent-call row's cells, from the texts' natural widths.
std::vector<Look> recent_looks(UiHarness& ui, QQuickItem* row, bool button) {
  const double L = list_width(ui);
  const QRectF box = UiHarness::rect_of(row);
  const double x = box.x();
  const double y = box.y();
  const double detail = natural_width(ui.item("detail", row));
  const double time = std::max(64.0, natural_width(ui.item("time", row)));
  const double title = L - 14 - 36 - detail - time - (button ? 42 : 0);
  std::vector<Look> looks = {
      {"arrow", {x, y + 11, 14, 14}, argb("#6f747d"), 0, 400, nullptr, "fill"},
      {"title", {x + 26, y, title, 36}, argb("#d4d6db"), 14, 400},
      {"detail", {x + 38 + title, y, detail, 36}, argb("#8a8f98"), 13, 400},
      {"time", {x + 50 + title + detail, y, time, 36}, argb("#6f747d"), 13, 400},
  };
  if (button) {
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
      ui.set("allow_call_back", allowed);
      const std::string at = std::to_string(size.width()) + (allowed ? " with" : " without") + " call-back";
      const auto rows = ui.items("RecentCallRow");
      ASSERT_EQ(rows.size(), 3u);
      double top = ui.rect("DeskRecentHeading").bottom();
      for (QQuickItem* row : rows) {
        expect_near_box(UiHarness::rect_of(row), {28, top, list_width(ui), 36}, at + " row");
        expect_looks(ui, recent_looks(ui, row, allowed), row, at);
        EXPECT_EQ(ui.item("CallBackButton", row) != nullptr, allowed) << at;
        EXPECT_EQ(ui.item("time", row)->property("horizontalAlignment").toInt(), int(Qt::AlignRight)) << at;
        top += 36;
      }
    }
  }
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
  EXPECT_NEAR(ui.rect("time", rows[0]).left() - ui.rect("title", rows[0]).right(), 24, 0.01);
  EXPECT_DOUBLE_EQ(ui.rect("time", rows[0]).width(), 64);
  EXPECT_GT(ui.rect("time", rows[1]).width(), 64);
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
    EXPECT_EQ(UiHarness::color_of(button), over ? argb("#2610b981") : QColor(Qt::transparent)) << i;
    EXPECT_EQ(UiHarness::color_of(ui.item("icon", button), "fill"), argb(over ? "#34d399" : "#565b63")) << i;
  }
  ui.hover(ui.rect("title", rows[2]).center());
  EXPECT_EQ(UiHarness::color_of(ui.item("CallBackButton", rows[2])), QColor(Qt::transparent));

  struct Case {
    const char* what;
    QPointF at;
    std::vector<RaisedCallback> raised;
  };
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
    EXPECT_DOUBLE_EQ(list_width(ui), size.width() - 56 - 6);
  }
  EXPECT_NEAR(ui.rect("DeskDivider").top(), ui.rect("DeskScrollArea").top(), 0.01) << "no cards: the divider first";
  ui.set("recent_calls", QVariantList{recent("r1", "Eve", "4:12", "14:02", true)});
  EXPECT_EQ(ui.item("RecentCallsEmptyText"), nullptr);
  EXPECT_NEAR(ui.rect("RecentCallRow").top(), ui.rect("DeskRecentHeading").bottom(), 0.01) << "the row takes its place";
  ui.set("recent_calls", QVariantList{});
  EXPECT_NE(ui.item("RecentCallsEmptyText"), nullptr);
  EXPECT_EQ(ui.item("RecentCallRow"), nullptr);
}

TEST(DeskList, ScrollsOnlyWhenTheListIsTallerAndStartsAtTheTopEachTime) {
  UiHarness ui;
  ui.load_fixture(busy_desk);
  QQuickItem* area = ui.item("DeskScrollArea");
  auto flickable = [&] { return ui.item("DeskScrollArea")->property("contentItem").value<QQuickItem*>(); };
  EXPECT_DOUBLE_EQ(flickable()->property("contentHeight").toDouble(), area->height()) << "a short list does not scroll";

  QVariantList calls;
  for (int i = 0; i < 20; ++i) calls.push_back(recent(("r" + std::to_string(i)).c_str(), "Eve", "1:00", "9:00", true));
  ui.set("recent_calls", calls);
  const double content = flickable()->property("contentHeight").toDouble();
  EXPECT_NEAR(content, ui.item("DeskListColumn")->height(), 0.01);
  EXPECT_NEAR(ui.item("DeskListColumn")->height(),
              2 * 0 + ui.items("DepartmentSection")[0]->height() + ui.items("DepartmentSection")[1]->height() + 1 + 44 +
                  20 * 36,
              0.01);
  EXPECT_GT(content, area->height());
  EXPECT_DOUBLE_EQ(flickable()->property("contentWidth").toDouble(), area->width()) << "no sideways scrolling";
  // The wheel scrolls it.
  const QPointF inside = UiHarness::rect_of(area).center();
  QWheelEvent wheel(inside, ui.quick_window().mapToGlobal(inside.toPoint()), {}, {0, -240}, Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(&ui.quick_window(), &wheel);
  ui.settle();
  ui.advance(1000);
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
  const double row_minimum = rows[0]->property("minimum_width").toDouble();
  EXPECT_NEAR(flickable->property("contentWidth").toDouble(), row_minimum + 6, 0.01);
  EXPECT_GT(flickable->property("contentWidth").toDouble(), area->width());
  EXPECT_NEAR(ui.rect("CallBackButton", rows[0]).right(), ui.rect("CallBackButton", rows[1]).right(), 0.01);
  EXPECT_NEAR(UiHarness::rect_of(rows[1]).width(), row_minimum, 0.01);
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
      const int waited = second + 600 - 10 * c;
      dep.callers.push_back({QString("call-%1-%2").arg(d).arg(c), QString("Caller %1-%2").arg(d).arg(c),
                             QString("%1:%2").arg(waited / 60).arg(waited % 60, 2, 10, QChar('0')), c + 1});
    }
    if (with_newcomer && d == 0) dep.callers.push_back({"call-new", "Newcomer", "0:00", 51});
    desk.push_back(std::move(dep));
  }
  return desk;
}

// Every caller row that exists, by call id, after checking it shows its entry's texts.
std::map<QString, QPointer<QQuickItem>> shown_rows(UiHarness& ui, const std::vector<DepartmentEntry>& desk) {
  std::map<QString, const WaitingCallerEntry*> entries;
  for (const auto& dep : desk)
    for (const auto& c : dep.callers) entries[c.call_id] = &c;
  std::map<QString, QPointer<QQuickItem>> rows;
  for (QQuickItem* row : ui.items("WaitingCallerRow")) {
    const QString id = row->property("call_id").toString();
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
  ASSERT_EQ(sections.size(), 200u);
  double total = 0;
  for (QQuickItem* section : sections) total += section->height();
  const double note = ui.item("DepartmentNoteLine")->height();
  EXPECT_NEAR(sections[0]->height(), 63 + 50 * 34 + note, 0.01);
  EXPECT_NEAR(sections[1]->height(), 63 + 50 * 34, 0.01);
  EXPECT_NEAR(sections[199]->height(), 63 + 50 * 34, 0.01) << "a card without rows is as tall as with them";
  EXPECT_NEAR(flickable->property("contentHeight").toDouble(),
              total + 1 + 44 + ui.item("RecentCallsEmptyText")->height(), 0.01);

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
    for (const auto& [id, row] : rows) {
      ASSERT_FALSE(row.isNull()) << id.toStdString() << " after post " << second;
      EXPECT_EQ(now.at(id), row) << id.toStdString();
    }
    EXPECT_EQ(now.count("call-new"), second == 3 ? 1u : 0u);
    EXPECT_TRUE(ui.item("touch", pressed)->property("pressed").toBool()) << "post " << second;
  }
  EXPECT_TRUE(ui.callbacks().empty()) << "nothing before the release";
  ui.release(at);
  EXPECT_EQ(ui.callbacks(), (std::vector<RaisedCallback>{{"take_caller", "call-0-1"}}));

  // Scrolled to the end: the last cards' rows exist, show their own texts and stay across a post.
  flickable->setProperty("contentY", flickable->property("contentHeight").toDouble() - flickable->height());
  ui.settle();
  const auto desk = large_desk(4, true);
  departments.set_rows(desk);
  ui.settle();
  const auto at_end = shown_rows(ui, desk);
  ASSERT_TRUE(at_end.count("call-199-49"));
  EXPECT_FALSE(at_end.count("call-0-0")) << "rows far out of view are let go";
  departments.set_rows(large_desk(5, true));
  ui.settle();
  EXPECT_EQ(shown_rows(ui, large_desk(5, true)), at_end);
  const QRectF area = ui.rect("DeskScrollArea");
  QQuickItem* last = ui.items("WaitingCallerRow").back();
  EXPECT_TRUE(area.contains(UiHarness::rect_of(ui.item("TakeButton", last)))) << "the last Take is in view";
  EXPECT_TRUE(ui.warnings().isEmpty()) << ui.warnings().front().toString().toStdString();
}

}  // namespace
