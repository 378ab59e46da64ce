// The dial pad's screen around the keys: the number and notice lines, Back and the caller line,
// the call key, the result rows and the column's places.
#include <gtest/gtest.h>
#include <QQuickItem>

#include "pairing_probes.h"
#include "window_harness.h"

namespace {

using talvenne::test::UiHarness;
using namespace talvenne::test::pairing;

// Sets named values on a harness window, then reads boxes, texts, colours and raised callbacks
// back from items found by objectName. Each test makes its own UiHarness and calls show_dial_pad
// first, because the items it looks up belong to that screen. Until a test resizes the window, the
// expected boxes are for 540 by 820 and follow one column: 28 px side margins, a bar from 18 to
// 50, the number line from 78 to 126 and results from 126. The keypad and call area are counted up
// from the bottom edge instead, so a height change moves them and not the upper part.
TEST(DialPadScreen, NumberLineShowsThePlaceholderOrTheDisplayForm) {
  struct Case {
    const char* text;
    const char* display;
    const char* shown;
    double size;
    int weight;
    const char* colour;
  };
  // The placeholder hangs on dial_text alone, while the words shown come from dial_display. The
  // second case has a display form but no text and still gets the placeholder; the third has text
  // but no display form and gets a blank line in the number's style.
  const Case cases[] = {
      {"", "", "Number or name", 22, 400, "#565b63"},
      {"", "+44 20", "Number or name", 22, 400, "#565b63"},
      {"5", "", "", 32, 600, "#f3f4f6"},
      {"442079", "+44 20 79", "+44 20 79", 32, 600, "#f3f4f6"},
      {"ann", "ann", "ann", 32, 600, "#f3f4f6"},
  };
  UiHarness ui;
  show_dial_pad(ui);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\" shown as \"" + c.display + "\"");
    ui.set("dial_text", QString::fromUtf8(c.text));
    ui.set("dial_display", QString::fromUtf8(c.display));
    QQuickItem* line = ui.item("DialNumberLine");
    EXPECT_EQ(line->property("text").toString(), QString::fromUtf8(c.shown));
    const QFont font = line->property("font").value<QFont>();
    // The font holds points and the expected size is in pixels, at 0.75 pt to the pixel: 32 px is
    // stored as 24 pt, and 24 / 0.75 gives 32 again.
    EXPECT_NEAR(font.pointSizeF() / 0.75, c.size, 0.01);
    EXPECT_EQ(font.weight(), c.weight);
    EXPECT_TRUE(near(UiHarness::color_of(line), QColor(c.colour), 0));
    // The box is the same for the 22 px placeholder and the 32 px number, so nothing below moves
    // at the first digit.
    EXPECT_EQ(UiHarness::rect_of(line), QRectF(28, 78, 540 - 56, 48));
  }
  // A number too long for the row starts at its left edge and runs on, whole, on one line.
  ui.set("dial_text", "1");
  ui.set("dial_display", "+1 555 0100 2233 4455 6677 8899 0011 2233");
  QQuickItem* line = ui.item("DialNumberLine");
  // Without this the checks below would prove nothing: in a font narrow enough for the text to fit
  // 484 px, there would be no overflow to test.
  EXPECT_GT(line->implicitWidth(), 540 - 56);
  EXPECT_DOUBLE_EQ(UiHarness::rect_of(line).left(), 28);
  // A width equal to the natural width rules out eliding; the line count below rules out wrapping.
  EXPECT_DOUBLE_EQ(line->width(), line->implicitWidth());
  EXPECT_EQ(line->property("lineCount").toInt(), 1);
}

TEST(DialPadScreen, NoticePushesTheResultsDownBy20AndGoesAgain) {
  UiHarness ui;
  show_dial_pad(ui);
  // Both boxes are taken before the notice appears, as the yardstick for what must move (the
  // results) and what must not (the keypad).
  const QRectF results = ui.rect("DialResultsArea");
  const QRectF keys = ui.rect("DialKeypad");
  // The height of 176 is room for four result rows of 44.
  EXPECT_EQ(results, QRectF(28, 126, 484, 176));
  // Without a notice the line is still there to be looked up, with no height, so it costs the
  // column nothing.
  EXPECT_DOUBLE_EQ(ui.rect("DialNoticeLine").height(), 0);
  ui.set("dial_notice", "Type the whole number");
  EXPECT_EQ(ui.rect("DialNoticeLine"), QRectF(28, 126, 484, 20));
  QQuickItem* notice = ui.item("DialNoticeText");
  EXPECT_EQ(UiHarness::rect_of(notice), QRectF(28, 126, 484, 20));
  EXPECT_EQ(notice->property("text").toString(), "Type the whole number");
  EXPECT_TRUE(near(UiHarness::color_of(notice), QColor("#f87171"), 0));
  EXPECT_NEAR(notice->property("font").value<QFont>().pointSizeF() / 0.75, 12.5, 0.01);
  EXPECT_EQ(ui.rect("DialResultsArea"), results.translated(0, 20));
  // At 820 high the results end at 302 and the keypad starts at 338. The notice takes 20 of those
  // 36 px and leaves 16.
  EXPECT_EQ(ui.rect("DialKeypad"), keys) << "the keypad stays at the bottom; the spacer gives the 20";
  ui.set("dial_notice", "");
  EXPECT_EQ(ui.rect("DialResultsArea"), results);
}

TEST(DialPadScreen, BackAndTheCallerLineBrightenUnderThePointerAndRaiseTheirCallbacks) {
  UiHarness ui;
  show_dial_pad(ui);
  ui.set("caller_line_label", "From Sales  \u203a");
  const struct {
    const char* name;
    const char* idle;
    Raised raised;
  } links[] = {{"DialBackButton", "#a7abb3", {{"close_dial_pad", ""}}},
               {"CallerLineLabel", "#8a8f98", {{"next_caller_line", ""}}}};
  for (const auto& link : links) {
    SCOPED_TRACE(link.name);
    QQuickItem* text = ui.item(link.name);
    EXPECT_TRUE(near(UiHarness::color_of(text), QColor(link.idle), 0));
    // The pointer goes to the empty left margin first, so the next move enters the text wherever
    // the pointer was before.
    ui.hover({1, 400});
    ui.hover(UiHarness::rect_of(text).center());
    EXPECT_TRUE(near(UiHarness::color_of(text), QColor("#f3f4f6"), 0));
    // Drops whatever was raised earlier, so the comparison below sees this click alone.
    ui.clear_callbacks();
    ui.click(UiHarness::rect_of(text).center());
    EXPECT_EQ(ui.callbacks(), link.raised);
    ui.hover({270, 400});
    EXPECT_TRUE(near(UiHarness::color_of(text), QColor(link.idle), 0));
  }
  EXPECT_EQ(text_of(ui, "DialBackButton"), QString::fromUtf8("\u2039 Back"));
  EXPECT_EQ(text_of(ui, "CallerLineLabel"), QString::fromUtf8("From Sales  \u203a"));
  // Back at the bar's left end, the caller line at its right end, both the bar's height.
  const QRectF back = ui.rect("DialBackButton");
  const QRectF line = ui.rect("CallerLineLabel");
  EXPECT_EQ(back.topLeft(), QPointF(28, 18));
  EXPECT_NEAR(line.right(), 540 - 28, 0.01);
  EXPECT_DOUBLE_EQ(line.height(), 32);
  EXPECT_DOUBLE_EQ(back.height(), 32);
  // The line is placed by its right end, so its width must be the text's own; a wider box would
  // take clicks on blank space to its left.
  EXPECT_NEAR(line.width(), ui.item("CallerLineLabel")->implicitWidth(), 0.01);
  // The touch areas cover the texts exactly.
  EXPECT_EQ(ui.rect("touch", ui.item("CallerLineLabel")), line);

  // A business without a line: nothing at the right end, nothing to click.
  ui.set("caller_line_label", "");
  EXPECT_DOUBLE_EQ(ui.rect("CallerLineLabel").width(), 0);
  ui.clear_callbacks();
  // The point (510, 34) is 2 px inside the line's right end at 512 and half way down the bar, so a
  // label of almost any length would have been hit there.
  ui.click({540 - 30, 34});
  EXPECT_EQ(ui.callbacks(), Raised{});
}

TEST(DialPadScreen, CallKeySendsCallWhateverIsTyped) {
  UiHarness ui;
  show_dial_pad(ui);
  QQuickItem* button = ui.item("DialCallButton");
  // The call area runs from 820 - 24 - 114 = 682 to 796. The button starts 6 px into it, at 688,
  // and its 108 px reach exactly to the area's end.
  EXPECT_EQ(UiHarness::rect_of(button), QRectF((540 - 80) / 2, 820 - 24 - 114 + 6, 80, 108));
  EXPECT_DOUBLE_EQ(button->property("size").toDouble(), 72);
  EXPECT_TRUE(near(button->property("button_color").value<QColor>(), QColor("#10b981"), 0));
  EXPECT_EQ(text_of(ui, "label", button), "");
  // Taken once and used for both clicks, which also requires that typing leaves the button where
  // it is.
  const QPointF centre = ui.rect("circle", button).center();
  ui.click(centre);
  ui.set("dial_text", "55");
  ui.set("dial_display", "55");
  ui.click(centre);
  // Both clicks raise the same key name, with the field empty and with 55 in it. The number does
  // not travel with the callback, so its receiver has to know it already.
  EXPECT_EQ(ui.callbacks(), (Raised{{"dial_pad_key", "call"}, {"dial_pad_key", "call"}}));
}

// The column from the top: bar, gap, number, notice, results; keypad rows 86 apart and the call
// area at the bottom whatever the height; keys 72 wide and centred at every width.
TEST(DialPadScreen, KeypadAndCallKeyKeepToTheBottomAndTheCentre) {
  struct Case {
    QSize size;
  };
  // The sizes include the least one, 460 by 784, where the first key row starts at 302, right
  // where the results area ends.
  const QSize sizes[] = {{540, 820}, {600, 900}, {460, 784}, {1000, 1000}};
  UiHarness ui;
  show_dial_pad(ui);
  for (const QSize& size : sizes) {
    SCOPED_TRACE(std::to_string(size.width()) + " x " + std::to_string(size.height()));
    ui.resize(size);
    // The window may refuse a size below its minimum. The boxes below are computed from the
    // requested size, so the test stops here if the two differ.
    ASSERT_EQ(ui.quick_window().size(), size);
    const auto rows = ui.items("DialKeyRow");
    ASSERT_EQ(rows.size(), 4u);
    // Counted up from the bottom: 24 margin, 114 call area and four rows of 86. For a height of
    // 820 that gives 338, for 900 it gives 418.
    const double first_row = size.height() - 24 - 114 - 4 * 86;
    for (int r = 0; r < 4; ++r) {
      const QRectF row = UiHarness::rect_of(rows[size_t(r)]);
      EXPECT_EQ(row, QRectF(28, first_row + 86 * r, size.width() - 56, 86)) << "row " << r;
    }
    // Three keys of 72 with two gaps of 22 make 260, and 72 + 22 is the step of 94 used below. At
    // 540 wide the first key starts at 28 + 112 = 140.
    const double keys_left = 28 + (size.width() - 56 - 260) / 2.0;
    for (int k = 0; k < 3; ++k) {
      const char* names[] = {"DialKey_4", "DialKey_5", "DialKey_6"};
      // These keys are in the second row, hence the 86. A key sits at the top of its row and
      // leaves 14 px free beneath it.
      EXPECT_EQ(ui.rect(names[k]), QRectF(keys_left + 94 * k, first_row + 86, 72, 72)) << names[k];
    }
    EXPECT_EQ(ui.rect("DialCallArea"), QRectF(28, size.height() - 24 - 114, size.width() - 56, 114));
    EXPECT_NEAR(ui.rect("circle", ui.item("DialCallButton")).center().x(), size.width() / 2.0, 0.01);
  }
  ui.resize({600, 900});
  // The same sum as in the loop, held against a fixed number: 28 + (544 - 260) / 2 = 170.
  EXPECT_DOUBLE_EQ(ui.rect("DialKey_1").left(), 170) << "a 600 px window";
  // The window cannot be made shorter than the column.
  ui.resize({100, 100});
  // The least height is the whole column with no slack: 126 down to the results, 176 for them, 344
  // for the keys, 114 for the call area and 24 below make 784.
  EXPECT_EQ(ui.quick_window().size(), QSize(460, 784));
  ui.set("dial_notice", "Pick a name from the list");
  EXPECT_EQ(ui.quick_window().minimumSize(), QSize(460, 804)) << "the notice's line too";
}

TEST(DialPadResults, RowsShowTitleAndSubtitleAndPickTheirAction) {
  UiHarness ui;
  show_dial_pad(ui);
  EXPECT_TRUE(ui.items("SearchResultRow").empty());
  ui.resize({600, 900});
  ui.set("search_results", QVariantList{result("call-7f3a", "Ann Lee", "Yesterday \u00b7 Sales"),
                                        result("dial:+442079460321", "+44 20 7946 0321", "Dial this number"),
                                        result("call-22", "Bo Berg", "")});
  const auto rows = ui.items("SearchResultRow");
  ASSERT_EQ(rows.size(), 3u);
  const char* titles[] = {"Ann Lee", "+44 20 7946 0321", "Bo Berg"};
  const char* subtitles[] = {"Yesterday \u00b7 Sales", "Dial this number", ""};
  const char* actions[] = {"call-7f3a", "dial:+442079460321", "call-22"};
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(titles[i]);
    const QRectF row = UiHarness::rect_of(rows[i]);
    // Rows follow each other without a gap: the third starts at 126 + 88 = 214. Their width is the
    // window's 600 less two margins of 28.
    EXPECT_EQ(row, QRectF(28, 126 + 44.0 * i, 544, 44));
    EXPECT_DOUBLE_EQ(rows[i]->property("radius").toDouble(), 10);
    EXPECT_EQ(text_of(ui, "result_title", rows[i]), QString::fromUtf8(titles[i]));
    EXPECT_EQ(text_of(ui, "result_subtitle", rows[i]), QString::fromUtf8(subtitles[i]));
    const QRectF icon = ui.rect("result_icon", rows[i]);
    // The 14 px icon is centred in the 44 px row, (44 - 14) / 2 = 15. The title then starts at 10
    // + 14 + 12 = 36.
    EXPECT_EQ(icon, QRectF(row.left() + 10, row.top() + 15, 14, 14));
    const QRectF title = ui.rect("result_title", rows[i]);
    const QRectF subtitle = ui.rect("result_subtitle", rows[i]);
    EXPECT_DOUBLE_EQ(title.left(), row.left() + 36);
    EXPECT_NEAR(subtitle.right(), row.right() - 10, 0.01);
    // The subtitle keeps its natural width at the right and the title's box fills the rest up to
    // 12 px before it, so a longer subtitle makes the title's box narrower.
    EXPECT_NEAR(subtitle.left() - title.right(), 12, 0.01);
    EXPECT_NEAR(subtitle.width(), ui.item("result_subtitle", rows[i])->implicitWidth(), 0.01);
    EXPECT_DOUBLE_EQ(title.height(), 44);
    EXPECT_TRUE(near(UiHarness::color_of(ui.item("result_title", rows[i])), QColor("#e8e9ec"), 0));
    EXPECT_TRUE(near(UiHarness::color_of(ui.item("result_subtitle", rows[i])), QColor("#6f747d"), 0));
    ui.clear_callbacks();
    ui.click(row.center());
    // The action string comes back unchanged, whether it starts with call- or with dial:, and the
    // callback's name is the same for both.
    EXPECT_EQ(ui.callbacks(), (Raised{{"call_back", actions[i]}}));
  }
  // No subtitle: its cell is empty and the title still stops 22 px short of the edge.
  EXPECT_NEAR(ui.rect("result_title", rows[2]).right(), UiHarness::rect_of(rows[2]).right() - 22, 0.01);
}

TEST(DialPadResults, RowLightsUpUnderThePointerOnlyAndPressingChangesNothing) {
  UiHarness ui;
  show_dial_pad(ui);
  ui.set("search_results", QVariantList{result("call-1", "Ann Lee", "Sales"), result("call-2", "Bo Berg", "Support")});
  const auto rows = ui.items("SearchResultRow");
  ASSERT_EQ(rows.size(), 2u);
  // Just the alpha is compared, since the colour channels of a fully transparent fill have no
  // visible meaning.
  EXPECT_EQ(UiHarness::color_of(rows[0]).alpha(), 0);
  ui.hover({1, 1});
  ui.hover(UiHarness::rect_of(rows[0]).center());
  EXPECT_TRUE(near(UiHarness::color_of(rows[0]), QColor(0xff, 0xff, 0xff, 0x0d), 0));
  EXPECT_EQ(UiHarness::color_of(rows[1]).alpha(), 0);
  // The button is held down during the next check, so a separate pressed look would show up there.
  ui.press(UiHarness::rect_of(rows[0]).center());
  EXPECT_TRUE(near(UiHarness::color_of(rows[0]), QColor(0xff, 0xff, 0xff, 0x0d), 0));
  ui.release(UiHarness::rect_of(rows[0]).center());
  ui.hover({5, 400});
  EXPECT_EQ(UiHarness::color_of(rows[0]).alpha(), 0);
}

TEST(DialPadResults, FourRowsFillTheAreaAndLaterOnesStayOutOfTheKeypad) {
  UiHarness ui;
  show_dial_pad(ui);
  QVariantList five;
  for (int i = 0; i < 5; ++i) {
    const std::string n = std::to_string(i);
    // The joined strings are temporaries that live until the end of this statement; result has
    // copied them into QStrings by then.
    five.push_back(result(("call-" + n).c_str(), ("Caller " + n).c_str(), "Sales"));
  }
  ui.set("search_results", five);
  const auto rows = ui.items("SearchResultRow");
  // The row that does not fit is built all the same; the list is clipped and not shortened.
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_DOUBLE_EQ(UiHarness::rect_of(rows[3]).bottom(), ui.rect("DialResultsArea").bottom());
  EXPECT_DOUBLE_EQ(ui.rect("DialResultsArea").height(), 176);
  // The fifth lies past the area, which cuts it off; a click there is the keypad's or nobody's.
  ui.clear_callbacks();
  // The fifth row covers 302 to 346, so its centre is at 324, between the end of the results and
  // the first key row at 338.
  ui.click(UiHarness::rect_of(rows[4]).center());
  for (const auto& raised : ui.callbacks()) EXPECT_NE(raised.name, "call_back");
}

// The program's results update the rows in place: a row that stays keeps its instance and takes
// its new texts; a list built anew makes new rows. The keys are made once with the screen.
TEST(DialPadResults, RowsFollowTheListInPlaceOrAnewAndTheKeysStay) {
  UiHarness ui;
  show_dial_pad(ui);
  ui.set("search_results", QVariantList{result("call-1", "Ann Lee", "Sales")});
  // A QPointer turns null when its item is destroyed, which tells a row that was updated from one
  // that was replaced.
  QPointer<QQuickItem> first = ui.item("SearchResultRow");
  QPointer<QQuickItem> key = ui.item("DialKey_5");
  ASSERT_TRUE(first);
  ui.set("search_results", QVariantList{result("call-1", "Ann Lee-Berg", "Support"), result("call-2", "Bo", "")});
  EXPECT_EQ(ui.item("SearchResultRow"), first.data()) << "the row that stays";
  EXPECT_EQ(text_of(ui, "result_title", first), "Ann Lee-Berg");
  EXPECT_EQ(text_of(ui, "result_subtitle", first), "Support");
  ASSERT_EQ(ui.items("SearchResultRow").size(), 2u);

  // This goes to the model directly and not through the harness's list value. The action is the
  // same call-1 as before, so an equal action does not save a row from being rebuilt.
  ui.window().dial_pad().search_results()->replace_rows({{"call-1", "Ann Lee", "Sales"}});
  // The window has to act on the change before the old pointer is read.
  ui.settle();
  EXPECT_FALSE(first) << "the old row is gone";
  ASSERT_EQ(ui.items("SearchResultRow").size(), 1u);
  EXPECT_EQ(text_of(ui, "result_title", ui.item("SearchResultRow")), "Ann Lee");
  ui.clear_callbacks();
  ui.click(ui.rect("SearchResultRow").center());
  EXPECT_EQ(ui.callbacks(), (Raised{{"call_back", "call-1"}}));
  ui.set("search_results", QVariantList{});
  EXPECT_TRUE(ui.items("SearchResultRow").empty());
  // The key found before all these list changes is still the same living item.
  EXPECT_TRUE(key) << "the keys stay";
}

}  // namespace
