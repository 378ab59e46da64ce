// The dial pad's keys: what each keyboard key and on-screen key sends, how a key face follows the
// pointer, and where the keyboard focus goes.
#include <gtest/gtest.h>
#include <QQuickItem>

#include "pairing_probes.h"
#include "window_harness.h"

namespace {

using talvenne::test::UiHarness;
using namespace talvenne::test::pairing;

TEST(DialPadKeys, TheKeyboardReachesTheScreenFromTheStartAndTabStaysThere) {
  UiHarness ui;
  show_dial_pad(ui);
  // Nothing was clicked before this, so the screen itself took the focus when it was shown.
  EXPECT_EQ(focused(ui), ui.item("DialKeyScope"));
  ui.type("5a");
  ui.key(Qt::Key_Tab);
  EXPECT_EQ(focused(ui), ui.item("DialKeyScope")) << "Tab is typed, not a move of the focus";
  ui.key(Qt::Key_Escape);
  // The list is compared in order. Escape is the one of these keys that does not go out as a
  // dial_pad_key.
  EXPECT_EQ(ui.callbacks(),
            (Raised{{"dial_pad_key", "5"}, {"dial_pad_key", "a"}, {"dial_pad_key", "\t"}, {"close_dial_pad", ""}}));
  EXPECT_NE(ui.item("DialPadScreen"), nullptr) << "the screen goes only when the program says so";
}

TEST(DialPadKeys, KeyboardKeysRaiseWhatTheirTextSays) {
  struct Case {
    const char* what;
    int key;
    Qt::KeyboardModifiers modifiers;
    const char* text;
    Raised raised;
    // Whether the screen takes the key event; one it does not accept is left for others to handle.
    bool accepted;
  };
  // Three rules meet in this table. Backspace, Return, Enter and Escape act by their key, even
  // with a modifier held. Other keys go by their text, which must be one character as a person
  // sees it: e with its accent is two code points and the thumb with its tone four UTF-16 units,
  // yet both are sent whole, while "ab" is refused. Control or Alt alone stops typing; with both
  // held, a printable character counts and a control code does not.
  const Case cases[] = {
      {"a digit", Qt::Key_7, Qt::NoModifier, "7", {{"dial_pad_key", "7"}}, true},
      {"plus with Shift", Qt::Key_Plus, Qt::ShiftModifier, "+", {{"dial_pad_key", "+"}}, true},
      {"a letter", Qt::Key_A, Qt::NoModifier, "a", {{"dial_pad_key", "a"}}, true},
      {"a letter with Meta", Qt::Key_A, Qt::MetaModifier, "a", {{"dial_pad_key", "a"}}, true},
      {"Control with c", Qt::Key_C, Qt::ControlModifier, "c", {}, false},
      {"Alt with 1", Qt::Key_1, Qt::AltModifier, "1", {}, false},
      // Control with Alt is AltGr on Windows: typing when it gives a character.
      {"AltGr with @", Qt::Key_At, Qt::ControlModifier | Qt::AltModifier, "@", {{"dial_pad_key", "@"}}, true},
      {"AltGr with l (Polish)",
       Qt::Key_unknown,
       Qt::ControlModifier | Qt::AltModifier,
       "\xc5\x82",
       {{"dial_pad_key", "\xc5\x82"}},
       true},
      {"Control and Alt with t (a shortcut)", Qt::Key_T, Qt::ControlModifier | Qt::AltModifier, "\x14", {}, false},
      {"Control, Alt and Shift with no text",
       Qt::Key_T,
       Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier,
       "",
       {},
       false},
      {"Backspace", Qt::Key_Backspace, Qt::NoModifier, "\b", {{"dial_pad_key", "back"}}, true},
      {"Control with Backspace", Qt::Key_Backspace, Qt::ControlModifier, "\b", {{"dial_pad_key", "back"}}, true},
      {"Return", Qt::Key_Return, Qt::NoModifier, "\r", {{"dial_pad_key", "call"}}, true},
      {"Alt with Return", Qt::Key_Return, Qt::AltModifier, "\r", {{"dial_pad_key", "call"}}, true},
      {"Enter on the keypad", Qt::Key_Enter, Qt::KeypadModifier, "\r", {{"dial_pad_key", "call"}}, true},
      {"Escape", Qt::Key_Escape, Qt::NoModifier, "\x1b", {{"close_dial_pad", ""}}, true},
      {"Control with Escape", Qt::Key_Escape, Qt::ControlModifier, "\x1b", {{"close_dial_pad", ""}}, true},
      {"Tab", Qt::Key_Tab, Qt::NoModifier, "\t", {{"dial_pad_key", "\t"}}, true},
      {"a private-use character",
       Qt::Key_unknown,
       Qt::NoModifier,
       "\xee\x80\x80",
       {{"dial_pad_key", "\xee\x80\x80"}},
       true},
      {"e with a combining acute", Qt::Key_unknown, Qt::NoModifier, "e\xcc\x81", {{"dial_pad_key", "e\xcc\x81"}}, true},
      {"a thumb with its skin tone",
       Qt::Key_unknown,
       Qt::NoModifier,
       "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd",
       {{"dial_pad_key", "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd"}},
       true},
      {"two letters", Qt::Key_unknown, Qt::NoModifier, "ab", {}, false},
      {"no text (an arrow)", Qt::Key_Left, Qt::NoModifier, "", {}, false},
      {"Shift alone", Qt::Key_Shift, Qt::ShiftModifier, "", {}, false},
  };
  UiHarness ui;
  show_dial_pad(ui);
  // Events go straight to the focus scope, so a row can pair key, modifiers and text freely, such
  // as AltGr input that the current keyboard layout could not type.
  QQuickItem* scope = ui.item("DialKeyScope");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui.clear_callbacks();
    EXPECT_EQ(send_key(scope, c.key, c.modifiers, QString::fromUtf8(c.text)), c.accepted);
    EXPECT_EQ(ui.callbacks(), c.raised);
  }
  // Held Backspace: every press the toolkit repeats counts.
  ui.clear_callbacks();
  // The last argument marks a repeat: the first press is a fresh one, the next two come from
  // holding the key.
  for (int i = 0; i < 3; ++i) send_key(scope, Qt::Key_Backspace, Qt::NoModifier, "\b", i > 0);
  EXPECT_EQ(ui.callbacks(), Raised(3, {"dial_pad_key", "back"}));
  EXPECT_TRUE(ui.warnings().isEmpty()) << ui.warnings().front().toString().toStdString();
}

TEST(DialPadKeys, OnScreenKeysSendTheirLabelOrBackWithTheLettersUnder) {
  struct Key {
    const char* name;
    const char* label;
    const char* letters;
    const char* sent;
  };
  // Listed row by row, three to a row, since i / 3 below picks the row a key must be in: "8" has
  // index 7, so it belongs to row 2, the third. `sent` is apart from `label` because the erase key
  // shows a sign and sends a word.
  const Key keys[] = {{"1", "1", "", "1"},     {"2", "2", "ABC", "2"}, {"3", "3", "DEF", "3"},
                      {"4", "4", "GHI", "4"},  {"5", "5", "JKL", "5"}, {"6", "6", "MNO", "6"},
                      {"7", "7", "PQRS", "7"}, {"8", "8", "TUV", "8"}, {"9", "9", "WXYZ", "9"},
                      {"+", "+", "", "+"},     {"0", "0", "", "0"},    {"back", "\u232b", "", "back"}};
  UiHarness ui;
  show_dial_pad(ui);
  const auto rows = ui.items("DialKeyRow");
  ASSERT_EQ(rows.size(), 4u);
  for (size_t i = 0; i < std::size(keys); ++i) {
    const Key& k = keys[i];
    SCOPED_TRACE(k.name);
    QQuickItem* key = ui.item(std::string("DialKey_") + k.name, rows[i / 3]);
    ASSERT_NE(key, nullptr) << "in row " << i / 3;
    QQuickItem* label = ui.item("key_label", key);
    QQuickItem* letters = ui.item("key_letters", key);
    EXPECT_EQ(label->property("text").toString(), QString::fromUtf8(k.label));
    EXPECT_EQ(letters->property("text").toString(), QString::fromUtf8(k.letters));
    const QFont font = label->property("font").value<QFont>();
    // The font reports points, and a pixel is 0.75 of a point here: 28 px is 21 pt, and the erase
    // key's 22 px is 16.5 pt.
    EXPECT_NEAR(font.pointSizeF() / 0.75, std::string(k.name) == "back" ? 22 : 28, 0.01);
    EXPECT_EQ(font.weight(), 500);
    EXPECT_GE(UiHarness::rect_of(letters).top(), UiHarness::rect_of(label).bottom() - 0.01) << "letters under";
    // The label and its letters sit on the key's axis, centred as a pair; every label is level.
    const QRectF disc = UiHarness::rect_of(key);
    EXPECT_NEAR(UiHarness::rect_of(label).center().x(), disc.center().x(), 0.01);
    // As much room above the label as below the letters. A key without letters has to keep the
    // space for them, or centring would push its label down and the level check below would fail.
    EXPECT_NEAR(UiHarness::rect_of(label).top() - disc.top(), disc.bottom() - UiHarness::rect_of(letters).bottom(),
                0.01);
    if (std::string(k.name) != "back") {
      EXPECT_NEAR(UiHarness::rect_of(label).top() - disc.top(),
                  UiHarness::rect_of(ui.item("key_label", ui.item("DialKey_2"))).top() -
                      UiHarness::rect_of(ui.item("DialKey_2")).top(),
                  0.01)
          << "level with the keys that have letters";
    }
    ui.clear_callbacks();
    ui.click(disc.center());
    EXPECT_EQ(ui.callbacks(), (Raised{{"dial_pad_key", k.sent}}));
  }
  EXPECT_TRUE(ui.warnings().isEmpty()) << ui.warnings().front().toString().toStdString();
}

TEST(DialPadKeys, KeyFaceFollowsThePointerPressedOverHover) {
  UiHarness ui;
  show_dial_pad(ui);
  QQuickItem* key = ui.item("DialKey_5");
  const QPointF centre = UiHarness::rect_of(key).center();
  // The face is white throughout and just its opacity changes: 0x0c at rest, 0x17 under the
  // pointer, 0x26 while pressed. Pressed has to win over hover, as the pointer is over the key in
  // both.
  EXPECT_TRUE(near(UiHarness::color_of(key), QColor(0xff, 0xff, 0xff, 0x0c), 0));
  ui.hover({1, 1});  // the pointer may still be where a test before left it
  ui.hover(centre);
  EXPECT_TRUE(near(UiHarness::color_of(key), QColor(0xff, 0xff, 0xff, 0x17), 0));
  ui.press(centre);
  EXPECT_TRUE(near(UiHarness::color_of(key), QColor(0xff, 0xff, 0xff, 0x26), 0));
  ui.release(centre);
  // The pointer has not moved, so release goes back to the hover face, not to the resting one.
  EXPECT_TRUE(near(UiHarness::color_of(key), QColor(0xff, 0xff, 0xff, 0x17), 0));
  ui.hover({5, 5});
  EXPECT_TRUE(near(UiHarness::color_of(key), QColor(0xff, 0xff, 0xff, 0x0c), 0));
}

// Wherever the focus went, a click on a key or on the bare screen brings it back to the key area,
// and the next typed key reaches the screen.
TEST(DialPadFocus, ClicksOnKeysAndTheBackgroundGiveTheFocusBack) {
  UiHarness ui;
  show_dial_pad(ui);
  QQuickItem* scope = ui.item("DialKeyScope");
  // A bare item that holds the focus and does nothing with keys, standing for wherever the focus
  // may have gone.
  QQuickItem* elsewhere = ui.add_item("Item { objectName: \"elsewhere\" }");
  const struct {
    const char* what;
    QPointF at;
  } clicks[] = {
      {"a key", ui.rect("DialKey_8").center()},
      {"the erase key", ui.rect("DialKey_back").center()},
      {"the number line", ui.rect("DialNumberLine").center()},
      {"the space beside the keys", {ui.rect("DialKey_1").left() - 20, ui.rect("DialKey_1").center().y()}},
  };
  for (const auto& c : clicks) {
    SCOPED_TRACE(c.what);
    // Moved away anew in every round and confirmed, since a click that finds the focus already in
    // place would prove nothing.
    elsewhere->forceActiveFocus();
    ASSERT_EQ(focused(ui), elsewhere);
    ui.click(c.at);
    EXPECT_EQ(focused(ui), scope);
    ui.clear_callbacks();
    ui.type("4");
    EXPECT_EQ(ui.callbacks(), (Raised{{"dial_pad_key", "4"}}));
  }
  // The call key, Back, the caller line and a result leave the focus where it is.
  ui.set("caller_line_label", "From Sales");
  ui.set("search_results", QVariantList{result("call-1", "Ann Lee", "Sales")});
  // Here the focus starts in the key area and must not be taken by the control. Nothing answers
  // the callbacks these clicks raise, so the dial pad stays up through the loop.
  for (const char* control : {"DialCallButton", "DialBackButton", "CallerLineLabel", "SearchResultRow"}) {
    ui.click(ui.rect(control).center());
    EXPECT_EQ(focused(ui), scope) << control;
  }
  // A new dial pad takes the focus again.
  ui.set("screen", "idle");
  ui.set("screen", "dialpad");
  // Looked up again rather than compared with `scope`, whose item went with the old screen.
  EXPECT_EQ(focused(ui), ui.item("DialKeyScope"));
}

}  // namespace
