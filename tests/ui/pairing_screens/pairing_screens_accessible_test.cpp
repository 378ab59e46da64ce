// What the pairing and dial pad screens expose to assistive tools: texts with their own text,
// the logo as an image, the code field as an editable text with its value, state and selection,
// and nothing else (no shapes, keys' bodies or touch areas).
#include <gtest/gtest.h>
#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>

#include "pairing_probes.h"
#include "window_harness.h"

namespace {

using talvenne::test::UiHarness;
using talvenne::test::pairing::result;

// Depth-first search that tests the node itself before its children, so the first match in child
// order wins. Null comes back when the whole subtree has no such role, and a null node is accepted
// so that a failed lookup can be passed straight in.
QAccessibleInterface* find(QAccessibleInterface* node, QAccessible::Role role) {
  if (node == nullptr) return nullptr;
  if (node->role() == role) return node;
  for (int i = 0; i < node->childCount(); ++i) {
    if (QAccessibleInterface* found = find(node->child(i), role)) return found;
  }
  return nullptr;
}

// Adds one line per exposed node, parents before children, so the order of seen is the order of
// the tree. Window, Client, Pane and NoRole nodes add no line but are still descended into. A role
// with no case of its own is written as "role N name", so an unexpected element breaks the
// comparison instead of passing unnoticed.
void walk(QAccessibleInterface* node, std::vector<std::string>& seen) {
  if (node == nullptr) return;
  const QAccessible::Role role = node->role();
  if (role == QAccessible::StaticText) {
    seen.push_back("text " + node->text(QAccessible::Name).toStdString());
  } else if (role == QAccessible::Graphic) {
    seen.push_back("image " + node->text(QAccessible::Name).toStdString());
  } else if (role == QAccessible::EditableText) {
    seen.push_back("input " + node->text(QAccessible::Value).toStdString());
    return;  // its own parts are the input's
  } else if (role != QAccessible::Window && role != QAccessible::Client && role != QAccessible::NoRole &&
             role != QAccessible::Pane) {
    seen.push_back("role " + std::to_string(int(role)) + " " + node->text(QAccessible::Name).toStdString());
  }
  for (int i = 0; i < node->childCount(); ++i) walk(node->child(i), seen);
}

// Walks the tree afresh on each call, so two calls in one test compare the state before and after
// a change.
std::vector<std::string> exposed(UiHarness& ui) {
  std::vector<std::string> seen;
  walk(QAccessible::queryAccessibleInterface(&ui.quick_window()), seen);
  return seen;
}

// The "text " prefix belongs to the constant because it is compared with whole lines from walk.
const char* const explanation =
    "text Sign in to your business dashboard, open your profile and choose Connect Talvenne. Type the 6-digit code it "
    "shows.";
const char* const note =
    "text Your password stays with your dashboard. This computer gets its own key, kept in the system's password "
    "vault.";

TEST(PairingScreensAccessibility, PairingShowsItsTextsTheLogoAndTheField) {
  QAccessible::setActive(true);
  UiHarness ui;
  ui.set("engine_host", "engine.velmora.example");
  ui.set("screen", "pairing");
  // An empty name or value leaves just the prefix: "image " is the logo without a name, "input "
  // the empty field, and the "text " after it the line that later holds the pairing error.
  EXPECT_EQ(exposed(ui), (std::vector<std::string>{"image ", "text Connect Talvenne", explanation, "input ", "text ",
                                                   "text Connect", note, "text engine.velmora.example"}));
  // The click gives the field the focus, without which the typed digits would not reach it.
  ui.click(ui.rect("PairingCodeField").center());
  ui.type("12");
  ui.set("pairing_error", "The code has 6 digits.");
  ui.set("engine_host", "engine.velmora.test");
  ui.set("pairing_busy", true);
  // The same eight entries in the same order: the value, the error, the button's text and the host
  // have changed, and nothing was added or dropped.
  EXPECT_EQ(exposed(ui), (std::vector<std::string>{"image ", "text Connect Talvenne", explanation, "input 12",
                                                   "text The code has 6 digits.", "text Connecting\u2026", note,
                                                   "text engine.velmora.test"}));
}

TEST(PairingScreensAccessibility, FieldAnswersItsStateAndTakesAValue) {
  QAccessible::setActive(true);
  UiHarness ui;
  ui.set("screen", "pairing");
  QAccessibleInterface* field =
      find(QAccessible::queryAccessibleInterface(&ui.quick_window()), QAccessible::EditableText);
  // A fatal check, since every later step dereferences field.
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->text(QAccessible::Description), "000000") << "the placeholder";
  EXPECT_FALSE(field->state().readOnly);
  EXPECT_TRUE(field->state().focusable);

  // A value set by a tool goes in without the digit filter.
  field->setText(QAccessible::Value, "12 ab");
  ui.settle();
  EXPECT_EQ(ui.item("PairingCodeField")->property("text").toString(), "12 ab");
  EXPECT_EQ(field->text(QAccessible::Value), "12 ab");
  // The caret and the selection as a tool reads them.
  ui.click(ui.rect("PairingCodeField").center());
  // Selects the whole text; the click before it put the focus in the field.
  ui.key(Qt::Key_A, Qt::ControlModifier);
  QAccessibleTextInterface* text = field->textInterface();
  ASSERT_NE(text, nullptr);
  // Fatal as well, because selection(0, ...) is meaningful only when a selection exists.
  ASSERT_EQ(text->selectionCount(), 1);
  // Starting from -1 keeps an untouched output from looking like the valid offset 0.
  int start = -1;
  int end = -1;
  text->selection(0, &start, &end);
  // The end offset is exclusive: "12 ab" has five characters, so selecting all gives 0 to 5.
  EXPECT_EQ(std::pair(start, end), std::pair(0, 5));
  EXPECT_TRUE(field->state().focused);
}

TEST(PairingScreensAccessibility, DialPadShowsOnlyItsTexts) {
  QAccessible::setActive(true);
  UiHarness ui;
  ui.set("caller_line_label", "From Sales  \u203a");
  ui.set("dial_notice", "Type the whole number");
  // The second result has an empty last argument, which still shows as a bare "text " entry after
  // "+44 20". The first arguments, "call-1" and "dial:+4420", must not appear among the texts.
  ui.set("search_results", QVariantList{result("call-1", "Ann Lee", "Sales"), result("dial:+4420", "+44 20", "")});
  ui.set("screen", "dialpad");
  std::vector<std::string> keys;
  const char* labels[][2] = {{"1", ""},     {"2", "ABC"}, {"3", "DEF"},  {"4", "GHI"}, {"5", "JKL"}, {"6", "MNO"},
                             {"7", "PQRS"}, {"8", "TUV"}, {"9", "WXYZ"}, {"+", ""},    {"0", ""},    {"\u232b", ""}};
  std::vector<std::string> expected{"text \u2039 Back",    "text From Sales  \u203a",
                                    "text Number or name", "text Type the whole number",
                                    "text Ann Lee",        "text Sales",
                                    "text +44 20",         "text "};
  // Each key adds two entries, its label and its letters, even when the letters are empty: "1"
  // gives "text 1" and "text ". Twelve keys add 24 entries to the 8 above, and the call key makes
  // 33.
  for (const auto& [label, letters] : labels) {
    expected.push_back(std::string("text ") + label);
    expected.push_back(std::string("text ") + letters);
  }
  expected.push_back("text ");  // the call key's empty label
  EXPECT_EQ(exposed(ui), expected);
}

}  // namespace
