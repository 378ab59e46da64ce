// Probes shared by the pairing and dial pad screens' tests, on top of the call screens' ones
// (colours with a tolerance, pixels of a grab, controls inside the window).
#pragma once

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

#include <string>
#include <vector>

#include "../call_screens/call_probes.h"
#include "window_harness.h"

namespace talvenne::test::pairing {

using call::near;
using call::pixel;
using call::text_of;

// A key press handed straight to `target`, as the window hands it to the focused item; true when
// an item took it.
inline bool send_key(QQuickItem* target, int key, Qt::KeyboardModifiers modifiers, const QString& text,
                     bool repeat = false) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers, text, repeat);
  QCoreApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers, text, repeat);
  QCoreApplication::sendEvent(target, &release);
  return press.isAccepted();
}

// The callbacks a screen raised, in order.
using Raised = std::vector<RaisedCallback>;

inline QQuickItem* focused(UiHarness& ui) { return ui.quick_window().activeFocusItem(); }

// Results as the program posts them.
inline QVariantMap result(const char* action, const char* title, const char* subtitle) {
  return {{"action", QString::fromUtf8(action)},
          {"title", QString::fromUtf8(title)},
          {"subtitle", QString::fromUtf8(subtitle)}};
}

inline void show_dial_pad(UiHarness& ui) {
  ui.set("screen", "dialpad");
  ASSERT_NE(ui.item("DialPadScreen"), nullptr);
}

}  // namespace talvenne::test::pairing
