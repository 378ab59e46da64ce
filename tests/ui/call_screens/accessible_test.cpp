// What the call screens expose to assistive tools: every text with the text role and its own
// text as its name, in drawing order, and nothing else (no shapes, icons or touch areas).
#include <gtest/gtest.h>
#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>

#include "call_probes.h"
#include "window_harness.h"

namespace {

using talvenne::test::UiHarness;

// Walks depth-first, a node before its children. Window, client, pane and role-less nodes add no
// line, but their children are still visited, so an item exposed inside a container is not missed.
// Any role other than static text is recorded by its number, so a shape or touch area that gets
// into the tree breaks the list comparison. A null node ends its branch.
void walk(QAccessibleInterface* node, std::vector<std::string>& seen) {
  if (node == nullptr) return;
  const QAccessible::Role role = node->role();
  if (role != QAccessible::Window && role != QAccessible::Client && role != QAccessible::NoRole &&
      role != QAccessible::Pane) {
    seen.push_back((role == QAccessible::StaticText ? "text " : "role " + std::to_string(int(role)) + " ") +
                   node->text(QAccessible::Name).toStdString());
  }
  for (int i = 0; i < node->childCount(); ++i) walk(node->child(i), seen);
}

std::vector<std::string> exposed(UiHarness& ui) {
  std::vector<std::string> seen;
  walk(QAccessible::queryAccessibleInterface(&ui.quick_window()), seen);
  return seen;
}

TEST(CallScreensAccessibility, OnlyTextsAreExposedWithTheirOwnText) {
  // Switched on before the harness exists, so the window and its items are created with
  // accessibility already active.
  QAccessible::setActive(true);
  UiHarness ui;
  talvenne::test::call::load_call(ui);
  // load_call fills in a note. It is emptied here and set again with its own text before the
  // in-call list.
  ui.set("call_note", "");
  ui.set("screen", "ringing");
  EXPECT_EQ(exposed(ui),
            (std::vector<std::string>{"text INCOMING CALL", "text Ann Lee", "text +44 207 946 0321",
                                      "text Priority customer", "text Sales", "text Decline", "text Accept"}));
  ui.set("declining", true);
  EXPECT_EQ(exposed(ui), (std::vector<std::string>{
                             "text INCOMING CALL", "text Ann Lee", "text +44 207 946 0321", "text Priority customer",
                             "text Sales", "text Why can't you take it?", "text I'm with a customer",
                             "text Going on a break", "text Wrong department", "text Other reason", "text Back"}));
  // `declining` is still true here, yet the last text belongs to the new state: the reasons show
  // only while it rings.
  ui.set("screen", "connecting");
  EXPECT_EQ(exposed(ui).back(), "text Joining the call\u2026");
  ui.set("screen", "dialing");
  EXPECT_EQ(exposed(ui).back(), "text Cancel");

  ui.set("recording", true);
  ui.set("call_note", "Wants a refund");
  ui.set("queue_summary", "1 waiting in Sales");
  ui.set("screen", "in-call");
  EXPECT_EQ(exposed(ui), (std::vector<std::string>{"text ON CALL \u00b7 Sales", "text REC", "text Ann Lee",
                                                   "text +44 207 946 0321  \u00b7  Priority customer",
                                                   "text Wants a refund", "text 4:07", "text 1 waiting in Sales",
                                                   "text Keypad", "text Mute", "text Hang up"}));
  ui.set("keypad_shown", true);
  ui.set("dtmf_digits", "12");
  const auto seen = exposed(ui);
  // Six texts stand ahead of the keypad, from the caption to the timer at index 5. The digits are
  // at 6 and the twelve keys at 7 to 18, so the slice ends at 19. A text added above the keypad
  // shifts both offsets.
  const std::vector<std::string> keypad(seen.begin() + 6, seen.begin() + 19);
  EXPECT_EQ(keypad, (std::vector<std::string>{"text 12", "text 1", "text 2", "text 3", "text 4", "text 5", "text 6",
                                              "text 7", "text 8", "text 9", "text *", "text 0", "text #"}));
}

}  // namespace
