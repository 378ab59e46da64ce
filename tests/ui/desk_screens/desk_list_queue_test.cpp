// The desk list's queue cards with their waiting callers and team line: geometry, looks, long
// names, conditional parts, Take's clicks with their arguments, and a press held across reposts.
#include <gtest/gtest.h>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

#include "desk_list_support.h"

namespace {

using talvenne::test::RaisedCallback;
using talvenne::test::UiHarness;
using talvenne::ui::DepartmentEntry;
using namespace talvenne::test::desk;

// One entry of a department's callers list, in the shape ui.set posts. The waited text is the bare
// time: the row puts "waiting " before it, so an empty one still shows that word.
QVariantMap caller(const char* id, const QString& name, const char* waited, int position) {
  return {{"call_id", id}, {"caller", name}, {"waited", waited}, {"position", position}};
}

// The waiting count and the callers list are passed separately and neither is worked out from the
// other, so a test can post a count of 12 with only two rows. The team line shows only when
// has_team is true.
QVariantMap department(const QString& name, int waiting, QVariantList callers = {}, bool has_team = false,
                       const QString& team_line = "") {
  return {{"name", name}, {"waiting", waiting}, {"callers", callers}, {"has_team", has_team}, {"team_line", team_line}};
}

TEST(QueueCards, CountTextAndStyleFollowWaitingAlone) {
  struct Case {
    int waiting;
    int callers;
    const char* text;
    const char* colour;
    int weight;
  };
  // The wording is singular for exactly 1. The red, heavier look needs a count above zero, so -1
  // reads as a plural but keeps the grey look of 0. The pairs 12 with 2 and 3 with 0 show that the
  // number of rows has no say in the text or its style.
  const Case cases[] = {{0, 0, "No one waiting", "#6f747d", 400},    {1, 1, "1 caller waiting", "#f87171", 600},
                        {2, 2, "2 callers waiting", "#f87171", 600}, {12, 2, "12 callers waiting", "#f87171", 600},
                        {3, 0, "3 callers waiting", "#f87171", 600}, {-1, 0, "-1 callers waiting", "#6f747d", 400}};
  UiHarness ui;
  for (const auto& c : cases) {
    QVariantList callers;
    for (int i = 0; i < c.callers; ++i)
      callers.push_back(caller(("c" + std::to_string(i)).c_str(), "Ann", "0:10", i + 1));
    ui.set("departments", QVariantList{department("Sales", c.waiting, callers)});
    // Looked up again for each case, since every pass posts a new list to the same window and
    // nothing here relies on the card outliving a post.
    QQuickItem* section = ui.item("DepartmentSection");
    ASSERT_NE(section, nullptr);
    QQuickItem* count = ui.item("count", section);
    EXPECT_EQ(text_of(count), c.text) << c.waiting;
    EXPECT_EQ(UiHarness::color_of(count), argb(c.colour)) << c.waiting;
    EXPECT_EQ(font_of(count).weight(), c.weight) << c.waiting;
    // Rows come from the callers list and not from the count: 12 waiting with two callers gives
    // two rows.
    EXPECT_EQ(ui.items("WaitingCallerRow", section).size(), std::size_t(c.callers)) << c.waiting;
    // 63 is the card without rows or note: 1 for the divider, 44 for the header and 18 below. Each
    // caller adds 34, so two callers give 131.
    EXPECT_DOUBLE_EQ(section->height(), 63 + 34 * c.callers) << c.waiting;
  }
}

// Every card, caller row and note line of the list, from the texts' natural widths.
std::vector<Look> card_looks(UiHarness& ui, QQuickItem* section) {
  const double L = list_width(ui);
  const QRectF box = UiHarness::rect_of(section);
  const double x = box.x();
  // The list starts 28 px from the window's left edge, and a card takes up its whole width.
  EXPECT_NEAR(x, 28, 0.01);
  EXPECT_NEAR(box.width(), L, 0.01);
  std::vector<Look> looks = {
      {"divider", {x, box.y(), L, 1}, argb("#12ffffff")},
      {"title", {x, box.y() + 1, natural_width(ui.item("title", section)), 44}, argb("#e8e9ec"), 15, 600},
  };
  QQuickItem* count = ui.item("count", section);
  // The count ends at the card's right edge, so its left follows from its own text width. No
  // colour is given and the weight is read from the item itself, because both change with the
  // waiting count; CountTextAndStyleFollowWaitingAlone checks them against fixed values.
  looks.push_back({"count",
                   {x + L - natural_width(count), box.y() + 1, natural_width(count), 44},
                   std::nullopt,
                   13,
                   font_of(count).weight()});
  return looks;
}

// The expected cells of one row, built from the x and y handed in and not from the row's own
// position, so a misplaced row shows up as a mismatch in its cells too.
std::vector<Look> caller_looks(UiHarness& ui, QQuickItem* row, double x, double y) {
  const double L = list_width(ui);
  const double waited = natural_width(ui.item("waited", row));
  // The caller's name gets what the fixed parts leave: 14 for the position, three gaps of 14 and
  // 58 for Take make 114. In a list 478 wide, 364 remain for the name and the waiting time
  // together.
  const double caller_w = L - 114 - waited;
  // The Take label is centred on the button, whose middle is 29 px from the row's right edge. Its
  // vertical place is left open here and checked by the layout test through the label's centre.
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
    // Runs down the list as the expected top of the next card. It moves on by each card's real
    // bottom, so a gap or an overlap between cards fails at the card where it starts.
    double top = ui.rect("DeskScrollArea").top();
    for (QQuickItem* section : sections) {
      const QRectF box = UiHarness::rect_of(section);
      EXPECT_NEAR(box.top(), top, 0.01) << at << " cards follow one another";
      expect_looks(ui, card_looks(ui, section), section, at);
      const auto rows = ui.items("WaitingCallerRow", section);
      for (std::size_t i = 0; i < rows.size(); ++i) {
        // Rows begin below the 1 px divider and the 44 px header, so the first is at 45 and the
        // second at 79 from the card's top.
        const double y = box.top() + 45 + 34 * double(i);
        EXPECT_NEAR(UiHarness::rect_of(rows[i]).top(), y, 0.01) << at;
        expect_looks(ui, caller_looks(ui, rows[i], box.x(), y), rows[i], at);
        EXPECT_NEAR(ui.rect("label", rows[i]).center().y(), y + 17, 0.01) << at << " Take label centred";
      }
      QQuickItem* note = ui.item("DepartmentNoteLine", section);
      ASSERT_NE(note, nullptr);
      // The note comes straight after the last row, so its top moves down by 34 for each caller;
      // with two callers it is at 113.
      const double note_y = box.top() + 45 + 34 * double(rows.size());
      expect_looks(ui, {{"DepartmentNoteLine", {box.x(), note_y, list_width(ui), any}, argb("#6f747d"), 13, 400}},
                   section, at);
      // The note's height is taken from the item because it depends on how the text wraps. The 18
      // px left over from 63 after the divider and header are the space under the note.
      EXPECT_NEAR(box.height(), 63 + 34 * double(rows.size()) + note->height(), 0.01) << at;
      top = box.bottom();
    }
    // After the loop top holds the last card's bottom, so this also proves that the divider and
    // the heading follow the cards with no gap.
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
  // Both departments carry the same team line and differ only in has_team, so the flag alone can
  // explain why one card has a note and the other has none.
  ui.set("departments", QVariantList{department("Sales", 0, {}, false, "Only you take calls here."),
                                     department("Care", 0, {}, true, "Only you take calls here.")});
  auto sections = ui.items("DepartmentSection");
  EXPECT_EQ(ui.item("DepartmentNoteLine", sections[0]), nullptr) << "has_team false: no note whatever team_line holds";
  ASSERT_NE(ui.item("DepartmentNoteLine", sections[1]), nullptr);
  EXPECT_DOUBLE_EQ(sections[0]->height(), 63);
  // Kept as the height of a single line, the unit against which the wrapped note is measured
  // below.
  const double one_line = ui.item("DepartmentNoteLine", sections[1])->height();
  EXPECT_DOUBLE_EQ(sections[1]->height(), 63 + one_line);

  const char* long_line =
      "Bo Berg, Cy Dahl, Di Ek, Flo Gray, Gus Holm and Ida Jansson take calls here too, and Jo Kask when she is on "
      "shift at the front desk.";
  // Now the first card has the long note and the second has none, so the second card's top shows
  // whether the list moved down by the note's full height.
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
      // Repeating 300 times gives at least 300 characters whatever the phrase's length, and left()
      // then cuts to exactly 300, prefix included. The 24 characters of "Fitzgerald-Winterbottom-"
      // would otherwise run to 7200.
      return (start + QString::fromUtf8(c.words).repeated(300)).left(300);
    };
    const QString name = named("Appointments", "Department-");
    const QString caller_name = named("Bartholomew Fitzgerald-Winterbottom", "Caller-");
    const QString team_line = named("Bo Berg and Cy Dahl take calls here too.", "Team-");
    // A new harness for each case, so the callbacks and warnings checked at the end of the loop
    // belong to this case only.
    UiHarness ui;
    ui.set(
        "departments",
        QVariantList{department(name, 2, {caller("c-1", caller_name, "12:05", 1), caller("c-2", "Eve Moss", "0:42", 2)},
                                true, team_line),
                     department("Billing", 1, {caller("c-3", "Unknown", "0:09", 1)})});
    ui.settle();
    EXPECT_EQ(ui.quick_window().width(), 540) << "the names do not widen the window";
    QQuickItem* area = ui.item("DeskScrollArea");
    // The scroll area's content item is the flickable. When its content is exactly as wide as the
    // area there is nothing to scroll to sideways.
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
    // Shortening is per row: the short name under the long one stays whole.
    EXPECT_FALSE(ui.item("caller", rows[1])->property("truncated").toBool());
    // Shortened means drawn shortened: a text laid out whole past its width shows nothing.
    for (QQuickItem* text : {title, caller_text})
      EXPECT_LE(text->property("contentWidth").toDouble(), text->width() + 0.5)
          << text->objectName().toStdString() << " is laid out wider than it is";
    // The title is only as wide as its text, while the caller's cell takes all the room left in
    // the row, hence an equal width for one and at least the text's width for the other.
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
    // The whole list is compared, so a callback raised by the hovering above would fail here as
    // well.
    EXPECT_EQ(ui.callbacks(), (std::vector<RaisedCallback>{{"take_caller", "c-1"}}));
    // The streamed message is evaluated only when the check fails, so front() is never called on
    // an empty list.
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
  // Still inside the same row but off the button: the highlight belongs to Take and not to the
  // row.
  ui.hover(ui.rect("caller", rows[1]).center());
  EXPECT_EQ(UiHarness::color_of(ui.item("TakeButton", rows[1])), argb("#2610b981"));

  struct Case {
    const char* what;
    QPointF at;
    std::vector<RaisedCallback> raised;
  };
  // The points are worked out once, before the first click. That holds because no click in the
  // table posts new data, so the rows stay where they are.
  const QRectF take = ui.rect("TakeButton", rows[1]);
  // An empty list means that the click must raise nothing. Take starts 4 px below its row's top,
  // so the point 2 px above it is outside the button but still in the row.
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
    // Cleared before each click, or a case would also see what the earlier ones raised.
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
  // A QPointer turns null when its item is destroyed, so a row that was rebuilt by a post is
  // caught by the assertion in the loop and not used after its end.
  QPointer<QQuickItem> row = ui.items("WaitingCallerRow")[0];
  const QPointF at = ui.rect("TakeButton", row).center();
  ui.press(at);
  ASSERT_TRUE(ui.item("touch", row)->property("pressed").toBool());
  // A copy of the posted rows in which only the waiting times change; the call ids and their order
  // stay as they were.
  std::vector<DepartmentEntry> rows = departments.rows();
  for (const char* waited : {"2:06", "2:07", "2:08"}) {
    rows[0].callers[0].waited = waited;
    // waited[3] is the last digit, so "2:06" gives "0:46" here and "0:16" for the other card.
    // Every row changes with each post, not just the pressed one.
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
  // Exactly one entry: the posts neither drop the press nor make it count more than once.
  EXPECT_EQ(ui.callbacks(), (std::vector<RaisedCallback>{{"take_caller", "call-a1"}}));
}

}  // namespace
