// The pairing screen: what the code field takes from keys, pastes and its clear button, what
// Return and Connect send, the busy look, the error line and the column's places.
#include <gtest/gtest.h>
#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QQuickItem>
#include <QTest>

#include "pairing_probes.h"
#include "window_harness.h"

namespace {

using talvenne::test::RaisedCallback;
using talvenne::test::UiHarness;
using talvenne::test::pairing::focused;
using talvenne::test::pairing::near;
using talvenne::test::pairing::text_of;

using Raised = std::vector<RaisedCallback>;

// Drives the pairing screen through the window with clicks, keys and the clipboard, and compares
// the field's text, the raised callbacks, colours and boxes. Showing the screen by way of idle
// gives a new, empty field, which lets many cases share one window. Keys go to whatever has the
// focus and the screen starts without any, so a test clicks the field before it types. Values such
// as pairing_busy and pairing_error play the program's part, and the recorded callbacks are what
// the program would hear, in order.
QQuickItem* show_pairing(UiHarness& ui) {
  // Setting a value the screen already has keeps the old screen and its text, so the detour
  // through idle is what empties the field.
  ui.set("screen", "idle");
  ui.set("screen", "pairing");
  QQuickItem* field = ui.item("PairingCodeField");
  EXPECT_NE(field, nullptr);
  return field;
}

QString field_text(UiHarness& ui) { return text_of(ui, "PairingCodeField"); }

void paste(UiHarness& ui, const char* text) {
  // The clipboard belongs to the whole application and outlives a test, so whatever reads it has
  // to fill it first.
  QGuiApplication::clipboard()->setText(QString::fromUtf8(text));
  ui.key(Qt::Key_V, Qt::ControlModifier);
}

// One field, fresh for every case: typed keys let digits in and nothing else, pastes go in as
// they are, Return sends the whole text and keeps it.
TEST(PairingCodeField, TypedPastedClearedAndAcceptedCases) {
  enum Kind { Type, Paste, Return, Backspace, Clear, SelectAll, AltGr };
  // One action on the field. Steps that need no text leave it at the empty default.
  struct Step {
    Kind kind;
    const char* text = "";
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    const char* shown;
    // One entry for each expected callback, in order. An empty list means nothing was sent, while
    // a list holding one empty string means Return sent an empty code.
    std::vector<const char*> submitted;
  };
  // The filter works on keystrokes and not on content: typing 123-456 leaves 123456, but pasting
  // 123- and then typing 456 keeps the hyphen. Length is not limited either, as nine digits stay
  // and are sent.
  const Case cases[] = {
      {"six digits and Return", {{Type, "123456"}, {Return}}, "123456", {"123456"}},
      {"a letter among digits", {{Type, "12a4"}}, "124", {}},
      {"blanks typed", {{Type, " 12 34 "}}, "1234", {}},
      {"hyphens typed", {{Type, "123-456"}, {Return}}, "123456", {"123456"}},
      {"letters only", {{Type, "abcXYZ"}}, "", {}},
      {"a letter typed with AltGr", {{Type, "12"}, {AltGr, "@"}}, "12", {}},
      {"more than six digits and Return", {{Type, "123456789"}, {Return}}, "123456789", {"123456789"}},
      {"a pasted code with a blank", {{Paste, "123 456"}, {Return}}, "123 456", {"123 456"}},
      {"a pasted code with a hyphen, then digits", {{Paste, "123-"}, {Type, "456"}, {Return}}, "123-456", {"123-456"}},
      {"pasted letters", {{Paste, "code: 12"}}, "code: 12", {}},
      {"Return on the empty field", {{Return}}, "", {""}},
      {"Return twice", {{Type, "42"}, {Return}, {Return}}, "42", {"42", "42"}},
      {"Backspace", {{Type, "123"}, {Backspace}}, "12", {}},
      {"a digit over the whole text", {{Type, "123"}, {SelectAll}, {Type, "9"}}, "9", {}},
      {"cleared with its button, then Return", {{Type, "123"}, {Clear}, {Return}}, "", {""}},
      {"cleared, then typed again", {{Paste, "12 34"}, {Clear}, {Type, "7"}}, "7", {}},
  };
  UiHarness ui;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QQuickItem* field = show_pairing(ui);
    ui.click(UiHarness::rect_of(field).center());
    // Without the focus the steps would reach nothing, and the cases that expect an empty result
    // would pass for the wrong reason.
    ASSERT_EQ(focused(ui), field);
    // The window is shared, so the callbacks of the case before are still recorded.
    ui.clear_callbacks();
    for (const Step& step : c.steps) {
      switch (step.kind) {
        case Type: ui.type(QString::fromUtf8(step.text)); break;
        case Paste: paste(ui, step.text); break;
        case Return: ui.key(Qt::Key_Return); break;
        case Backspace: ui.key(Qt::Key_Backspace); break;
        case SelectAll: ui.key(Qt::Key_A, Qt::ControlModifier); break;
        // AltGr arrives as Ctrl and Alt together with the character it produced. A filter that
        // lets every Ctrl combination through as a shortcut would let this one in.
        case AltGr:
          QTest::sendKeyEvent(QTest::Click, &ui.quick_window(), Qt::Key_unknown, QString::fromUtf8(step.text),
                              Qt::ControlModifier | Qt::AltModifier);
          // The event went past the harness's own key method, so the window has to be settled by
          // hand.
          ui.settle();
          break;
        case Clear:
          // The button exists only while there is text to clear. A Clear step therefore needs
          // something in the field before it.
          ASSERT_NE(ui.item("LineEditClearButton"), nullptr);
          ui.click(ui.rect("LineEditClearButton").center());
          break;
      }
    }
    EXPECT_EQ(field_text(ui), QString::fromUtf8(c.shown));
    Raised expected;
    for (const char* code : c.submitted) expected.push_back({"submit_pairing_code", code});
    // Compares the whole list, so a callback too many fails as well as a missing one.
    EXPECT_EQ(ui.callbacks(), expected);
    EXPECT_EQ(ui.item("PairingCodePlaceholder")->isVisible(), std::string(c.shown).empty());
    EXPECT_EQ(focused(ui), field) << "the field keeps the focus";
    // With the focus kept and the field enabled, text is the one condition left, so the button
    // must be there exactly when the field is not empty.
    EXPECT_EQ(ui.item("LineEditClearButton") != nullptr, !std::string(c.shown).empty());
  }
  // The warnings gathered over all the cases are looked at once, so a failure here does not name
  // its case.
  EXPECT_TRUE(ui.warnings().isEmpty()) << ui.warnings().front().toString().toStdString();
}

TEST(PairingCodeField, PlaceholderAtTheDefaultSizeTypedDigitsAt26Centred) {
  UiHarness ui;
  QQuickItem* field = show_pairing(ui);
  QQuickItem* placeholder = ui.item("PairingCodePlaceholder");
  EXPECT_EQ(placeholder->property("text").toString(), "000000");
  EXPECT_EQ(field->property("placeholderText").toString(), "000000");
  // The placeholder is an item with a font of its own, so it can stay at the application's size
  // while the field types at 26 px.
  const QFont small = placeholder->property("font").value<QFont>();
  EXPECT_EQ(small.pointSizeF(), QGuiApplication::font().pointSizeF());
  EXPECT_EQ(field->property("font").value<QFont>().pixelSize(), 26);
  EXPECT_EQ(placeholder->property("horizontalAlignment").toInt(), int(Qt::AlignHCenter));
  EXPECT_EQ(field->property("horizontalAlignment").toInt(), int(Qt::AlignHCenter));
  // Both are centred on the same axis, so the first digit appears where the zeros were.
  EXPECT_NEAR(UiHarness::rect_of(placeholder).center().x(), UiHarness::rect_of(field).center().x(), 0.01);
  EXPECT_EQ(UiHarness::rect_of(field).size(), QSizeF(220, 54));
  EXPECT_TRUE(placeholder->isVisible());
  ui.click(UiHarness::rect_of(field).center());
  EXPECT_TRUE(placeholder->isVisible()) << "shown while empty, focus or not";
  ui.type("4");
  EXPECT_FALSE(placeholder->isVisible());
}

// The clear button shows exactly while the field holds text, is enabled and has the focus; the
// text area gives it room.
TEST(PairingCodeField, ClearButtonFollowsTextFocusAndBusy) {
  UiHarness ui;
  QQuickItem* field = show_pairing(ui);
  // A second item to hold the focus, so the field can lose it without being disabled or hidden.
  QQuickItem* elsewhere = ui.add_item("Item { objectName: \"elsewhere\" }");
  // Being found is the test here: the button is looked up anew at each call and counts as shown
  // when the lookup gives an item.
  auto shown = [&] { return ui.item("LineEditClearButton") != nullptr; };
  // Despite its name this is the right padding with no button shown, kept to compare with the
  // padding once there is one.
  const double text_area = field->property("rightPadding").toDouble();
  ui.click(UiHarness::rect_of(field).center());
  EXPECT_FALSE(shown()) << "no text";
  ui.type("12");
  EXPECT_TRUE(shown());
  EXPECT_GT(field->property("rightPadding").toDouble(), text_area) << "the text area narrows";
  EXPECT_TRUE(UiHarness::rect_of(field).contains(ui.rect("LineEditClearButton")));
  EXPECT_GT(ui.rect("LineEditClearButton").left(), UiHarness::rect_of(field).center().x()) << "at the right end";
  // Moves the focus without a click, so nothing but the focus changes; the text is still 12.
  elsewhere->forceActiveFocus();
  ui.settle();
  EXPECT_FALSE(shown()) << "no focus";
  ui.click(UiHarness::rect_of(field).center());
  EXPECT_TRUE(shown());
  ui.set("pairing_busy", true);
  // Busy disables the field, and with that one of the button's three conditions is gone although
  // the text is kept.
  EXPECT_FALSE(shown()) << "busy";
  EXPECT_EQ(field_text(ui), "12") << "the text stays while busy";
  ui.set("pairing_busy", false);
  EXPECT_TRUE(shown()) << "the focus and the text came back with the field";
  // The focus returns by itself when the field is enabled again, so the user can go on typing
  // without another click.
  EXPECT_EQ(focused(ui), field);
  // Held as a QPointer to tell a destroyed button from one that is merely hidden.
  QPointer<QQuickItem> button = ui.item("LineEditClearButton");
  ui.click(UiHarness::rect_of(button).center());
  EXPECT_FALSE(button) << "gone once the text is";
  EXPECT_EQ(field_text(ui), "");
  EXPECT_EQ(focused(ui), field);
}

TEST(PairingCodeField, ContextMenuOffersTheEditsAndPastesAsIs) {
  UiHarness ui;
  QQuickItem* field = show_pairing(ui);
  // Paste is offered when the clipboard has something to give, so it is filled before the menu
  // opens.
  QGuiApplication::clipboard()->setText("98 76");
  const QPointF at = UiHarness::rect_of(field).center();
  QTest::mouseClick(&ui.quick_window(), Qt::RightButton, Qt::NoModifier, at.toPoint());
  ui.settle();
  QObject* menu = field->findChild<QObject*>("PairingCodeMenu");
  ASSERT_NE(menu, nullptr);
  // A popup can be visible before its opening has finished, so either property is taken as a sign
  // that it came up.
  EXPECT_TRUE(menu->property("opened").toBool() || menu->property("visible").toBool());
  struct Entry {
    const char* name;
    const char* text;
    bool enabled;
  };
  // In an untouched, empty field there is nothing to undo, copy or select, which leaves Paste as
  // the single entry enabled.
  const Entry entries[] = {{"menu_undo", "Undo", false},  {"menu_redo", "Redo", false},
                           {"menu_cut", "Cut", false},    {"menu_copy", "Copy", false},
                           {"menu_paste", "Paste", true}, {"menu_select_all", "Select All", false}};
  for (const Entry& e : entries) {
    QQuickItem* item = ui.item(e.name);
    ASSERT_NE(item, nullptr) << e.name;
    EXPECT_EQ(item->property("text").toString(), e.text);
    EXPECT_EQ(item->isEnabled(), e.enabled) << e.name;
  }
  ui.click(ui.rect("menu_paste").center());
  // The blank is still there, so the menu's Paste goes around the digit filter just as the
  // shortcut does.
  EXPECT_EQ(field_text(ui), "98 76");
  EXPECT_FALSE(menu->property("visible").toBool());
  ui.key(Qt::Key_Return);
  EXPECT_EQ(ui.callbacks(), (Raised{{"submit_pairing_code", "98 76"}}));
  // With text: Undo, Select All; with a selection also Cut and Copy.
  ui.key(Qt::Key_A, Qt::ControlModifier);
  // The right click lands on selected text and must leave the selection alone, or Cut and Copy
  // would be disabled below.
  QTest::mouseClick(&ui.quick_window(), Qt::RightButton, Qt::NoModifier, at.toPoint());
  ui.settle();
  for (const char* name : {"menu_undo", "menu_cut", "menu_copy", "menu_paste"}) {
    EXPECT_TRUE(ui.item(name)->isEnabled()) << name;
  }
  EXPECT_FALSE(ui.item("menu_select_all")->isEnabled()) << "all is selected";
  ui.click(ui.rect("menu_cut").center());
  EXPECT_EQ(field_text(ui), "");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "98 76");
}

TEST(PairingScreen, ConnectSendsTheFieldsTextAsItIs) {
  UiHarness ui;
  QQuickItem* field = show_pairing(ui);
  const QPointF connect = ui.rect("PairingConnectButton").center();
  // Connect is pressed before anything is typed and still raises a callback, with an empty code.
  // The screen does not judge the code; that is left to the receiver.
  ui.click(connect);
  ui.click(UiHarness::rect_of(field).center());
  ui.type("1234567");
  ui.click(connect);
  // There is no click on the field before this paste: pressing Connect has left the focus and the
  // cursor where they were, so the text lands behind the seven digits.
  paste(ui, " 1-2 ");
  ui.click(connect);
  EXPECT_EQ(ui.callbacks(), (Raised{{"submit_pairing_code", ""},
                                    {"submit_pairing_code", "1234567"},
                                    {"submit_pairing_code", "1234567 1-2 "}}));
  EXPECT_EQ(field_text(ui), "1234567 1-2 ") << "nothing clears the field";
  EXPECT_EQ(text_of(ui, "PairingConnectLabel"), "Connect");
}

// While busy the label says so, the fill is faint whatever the pointer does, and neither Return,
// typing nor a click does anything; afterwards all is as it was.
TEST(PairingScreen, BusyLooksFaintAndTakesNothing) {
  UiHarness ui;
  QQuickItem* field = show_pairing(ui);
  QQuickItem* button = ui.item("PairingConnectButton");
  // Used for all hovers and clicks below; the pill stays in place when its label changes.
  const QPointF centre = UiHarness::rect_of(button).center();
  EXPECT_TRUE(near(UiHarness::color_of(button), QColor("#0ea371"), 0));
  ui.hover({5, 5});  // the pointer may still be where a test before left it
  ui.hover(centre);
  EXPECT_TRUE(near(UiHarness::color_of(button), QColor("#10b981"), 0));
  ui.hover({5, 5});
  EXPECT_TRUE(near(UiHarness::color_of(button), QColor("#0ea371"), 0));

  ui.click(UiHarness::rect_of(field).center());
  ui.type("123456");
  ui.set("pairing_busy", true);
  EXPECT_EQ(text_of(ui, "PairingConnectLabel"), QString::fromUtf8("Connecting\u2026"));
  // The fill is the hover colour at alpha 0x55, one third, and is the same whether or not the
  // pointer is on it.
  EXPECT_TRUE(near(UiHarness::color_of(button), QColor(0x10, 0xb9, 0x81, 0x55), 0));
  EXPECT_FALSE(field->isEnabled());
  // From here on the list must stay empty until busy ends.
  ui.clear_callbacks();
  ui.key(Qt::Key_Return);
  ui.type("7");
  ui.hover(centre);
  EXPECT_TRUE(near(UiHarness::color_of(button), QColor(0x10, 0xb9, 0x81, 0x55), 0)) << "hovered while busy";
  ui.click(centre);
  // A click on the field might have given it the focus back, so Return is tried once more after
  // it.
  ui.click(UiHarness::rect_of(field).center());
  ui.key(Qt::Key_Return);
  EXPECT_EQ(ui.callbacks(), Raised{});
  // The 7 typed while busy was dropped and not held back for later.
  EXPECT_EQ(field_text(ui), "123456");

  ui.set("pairing_busy", false);
  // The pointer is moved off so that the idle colour is what the check below sees.
  ui.hover({5, 5});
  EXPECT_EQ(text_of(ui, "PairingConnectLabel"), "Connect");
  EXPECT_TRUE(near(UiHarness::color_of(button), QColor("#0ea371"), 0));
  EXPECT_TRUE(field->isEnabled());
  ui.click(centre);
  // Exactly one callback, from this click. The presses made while busy were not stored and sent
  // afterwards.
  EXPECT_EQ(ui.callbacks(), (Raised{{"submit_pairing_code", "123456"}}));
}

TEST(PairingScreen, LabelSitsCentredInThePillAtItsNaturalSize) {
  UiHarness ui;
  show_pairing(ui);
  // The two labels have different widths, so centring is checked for both.
  for (bool busy : {false, true}) {
    ui.set("pairing_busy", busy);
    QQuickItem* label = ui.item("PairingConnectLabel");
    const QRectF pill = ui.rect("PairingConnectButton");
    EXPECT_EQ(pill.size(), QSizeF(220, 46));
    // Half of the height of 46, which makes the ends full half circles.
    EXPECT_DOUBLE_EQ(ui.item("PairingConnectButton")->property("radius").toDouble(), 23);
    // A label stretched to the pill would pass a centring check whatever its alignment, so its
    // width must be the text's own.
    EXPECT_DOUBLE_EQ(label->width(), label->implicitWidth());
    EXPECT_NEAR(UiHarness::rect_of(label).center().x(), pill.center().x(), 0.01);
    EXPECT_NEAR(UiHarness::rect_of(label).center().y(), pill.center().y(), 0.01);
    EXPECT_EQ(label->property("font").value<QFont>().pixelSize(), 15);
    EXPECT_EQ(label->property("font").value<QFont>().weight(), 600);
    EXPECT_TRUE(near(UiHarness::color_of(label), QColor("#ffffff"), 0));
  }
}

// The rows' boxes by objectName, top to bottom.
std::vector<QRectF> rows(UiHarness& ui) {
  std::vector<QRectF> boxes;
  // The order of these names is the order of the enum in the column test below, which uses it to
  // index the result. A row added here needs its place there and an entry in the list of gaps.
  for (const char* name : {"PairingLogo", "PairingTitleText", "PairingExplanationText", "PairingCodeField",
                           "PairingErrorRow", "PairingConnectButton", "PairingNoteText", "PairingHostText"}) {
    boxes.push_back(ui.rect(name));
  }
  return boxes;
}

TEST(PairingScreen, ColumnIsCentredWithItsGapsAndTheErrorTakesItsLines) {
  UiHarness ui;
  ui.set("engine_host", "engine.example.com");
  show_pairing(ui);
  // The default width, the least width and a wide one. The height stays at 820, which the centring
  // check below counts on.
  for (int width : {540, 460, 800}) {
    SCOPED_TRACE("width " + std::to_string(width));
    ui.resize({width, 820});
    // The round before may have stopped with its error still set, and the boxes taken next are the
    // reference for the rest.
    ui.set("pairing_error", "");
    auto r = rows(ui);
    enum { logo, title, explanation, field, error, button, note, host };
    // The column leaves 40 px on each side: 460 at a width of 540.
    const double content = width - 80;
    // The logo's left is 40 + (460 - 72) / 2 = 234 at that width. Its top is compared with itself
    // here, since the vertical place is checked further down.
    EXPECT_EQ(r[logo], QRectF(40 + (content - 72) / 2, r[logo].top(), 72, 72));
    EXPECT_DOUBLE_EQ(r[field].left(), 40 + (content - 220) / 2);
    EXPECT_DOUBLE_EQ(r[button].left(), 40 + (content - 220) / 2);
    for (int text : {title, explanation, error, note, host}) {
      EXPECT_DOUBLE_EQ(r[text].left(), 40) << text;
      EXPECT_DOUBLE_EQ(r[text].width(), content) << text;
    }
    // The distances between neighbouring rows from top to bottom. The 14 and 16 stand on either
    // side of the error row and make up the 30 that stays when it is empty.
    const double gaps[] = {26, 10, 30, 14, 16, 34, 6};
    for (int i = 0; i < 7; ++i) EXPECT_NEAR(r[i + 1].top() - r[i].bottom(), gaps[i], 0.01) << "after row " << i;
    EXPECT_DOUBLE_EQ(r[error].height(), 0);
    EXPECT_NEAR(r[button].top() - r[field].bottom(), 30, 0.01) << "the empty error keeps its gaps";
    // The space above the logo equals the space below the host line, both counted from 40 px
    // margins: 820 - 40 = 780. The tolerance admits a block placed half a pixel off.
    EXPECT_NEAR(r[logo].top() - 40, 780 - r[host].bottom(), 0.51) << "centred";

    // A long error wraps inside the column and lifts the block by half its height.
    ui.set("pairing_error",
           "The engine at engine.example.com did not answer in time; check the network "
           "connection of this computer and try the same code again in a minute.");
    // The text must really wrap, or the height checks below would cover the one-line case alone.
    QQuickItem* error_text = ui.item("PairingErrorText");
    EXPECT_GE(error_text->property("lineCount").toInt(), 2);
    EXPECT_LE(error_text->property("contentWidth").toDouble(), content + 0.01);
    auto e = rows(ui);
    EXPECT_NEAR(e[error].height(), error_text->implicitHeight(), 0.01);
    // The block is centred, so a row that grows by 32 px moves the top up by 16 and the bottom
    // down by 16.
    EXPECT_NEAR(e[logo].top(), r[logo].top() - e[error].height() / 2, 0.51);
    // The button moves away from the field by the full height of the error, as the gaps around it
    // stay.
    EXPECT_NEAR(e[button].top() - e[field].bottom(), 30 + e[error].height(), 0.01);
    ui.set("pairing_error", "");
    // All the boxes are compared, so a row that fails to return after the error shows up here.
    EXPECT_EQ(rows(ui), r) << "cleared, the block is back";
  }
}

TEST(PairingScreen, TheScreenLivesWhileItsValueDoesAndStartsWithoutFocus) {
  UiHarness ui;
  QQuickItem* field = show_pairing(ui);
  EXPECT_NE(focused(ui), field);
  // Typed before any click, to show that a screen just opened does not catch keys meant for
  // something else.
  ui.type("123");
  ui.key(Qt::Key_Return);
  EXPECT_EQ(field_text(ui), "") << "no focus, no typing";
  EXPECT_EQ(ui.callbacks(), Raised{});

  ui.click(UiHarness::rect_of(field).center());
  ui.type("123");
  // Watches the instance: it must survive the changes that follow and be destroyed once the
  // screen's value is another.
  QPointer<QQuickItem> screen = ui.item("PairingScreen");
  // The same value again is no change and must not rebuild the screen, which would lose the code
  // typed so far.
  ui.set("screen", "pairing");
  ui.set("pairing_error", "The code has 6 digits.");
  ui.set("engine_host", "engine.example.org");
  ui.set("pairing_busy", true);
  ui.set("pairing_busy", false);
  EXPECT_EQ(ui.item("PairingScreen"), screen.data());
  EXPECT_EQ(field_text(ui), "123") << "an error, a host, a busy spell leave the code";
  EXPECT_EQ(text_of(ui, "PairingErrorText"), "The code has 6 digits.");
  EXPECT_EQ(text_of(ui, "PairingHostText"), "engine.example.org");

  ui.set("screen", "idle");
  // The old screen is destroyed and not hidden, so the code typed into it does not come back with
  // the next one.
  EXPECT_FALSE(screen);
  ui.set("screen", "pairing");
  EXPECT_EQ(field_text(ui), "") << "a new screen, an empty field";
  EXPECT_NE(focused(ui), ui.item("PairingCodeField"));
}

TEST(PairingScreen, TextsHaveTheirSizesColoursAndStayPlain) {
  UiHarness ui;
  // Host and error can hold text from outside the program. The tags have to appear as typed
  // characters, which the comparison with the same strings below confirms.
  ui.set("engine_host", "<b>engine</b>.example.com");
  ui.set("pairing_error", "<i>bad</i> code");
  show_pairing(ui);
  struct Text {
    const char* name;
    const char* text;
    int size;
    int weight;
    const char* colour;
  };
  // The error row is listed with its tags in place, so a text that interpreted or stripped them
  // would fail.
  const Text texts[] = {
      {"PairingTitleText", "Connect Talvenne", 26, 600, "#f3f4f6"},
      {"PairingExplanationText",
       "Sign in to your business dashboard, open your profile and choose Connect Talvenne. Type the 6-digit code it "
       "shows.",
       14, 400, "#9ca1aa"},
      {"PairingErrorText", "<i>bad</i> code", 13, 400, "#f87171"},
      {"PairingNoteText",
       "Your password stays with your dashboard. This computer gets its own key, kept in the system's password vault.",
       12, 400, "#565b63"},
      {"PairingHostText", "<b>engine</b>.example.com", 11, 400, "#45494f"},
  };
  for (const Text& t : texts) {
    SCOPED_TRACE(t.name);
    QQuickItem* item = ui.item(t.name);
    EXPECT_EQ(item->property("text").toString(), QString::fromUtf8(t.text));
    const QFont font = item->property("font").value<QFont>();
    // These texts are sized in points, unlike the field and the button label, which have a pixel
    // size: 26 px is held as 19.5 pt.
    EXPECT_NEAR(font.pointSizeF() / 0.75, t.size, 0.01);
    EXPECT_EQ(font.weight(), t.weight);
    EXPECT_TRUE(near(UiHarness::color_of(item), QColor(t.colour), 0));
    // Zero is the plain text format. With automatic detection the tags in the host and the error
    // could be taken for markup.
    EXPECT_EQ(item->property("textFormat").toInt(), 0) << "plain text";
    EXPECT_EQ(item->property("horizontalAlignment").toInt(), int(Qt::AlignHCenter));
  }
  EXPECT_EQ(ui.item("PairingHostText")->property("lineCount").toInt(), 1);
  EXPECT_TRUE(near(UiHarness::color_of(ui.item("PairingBackground")), QColor("#111214"), 0));
}

}  // namespace
