// The window object's properties by name, for tests: "group.property" ("call.muted") or the plain
// name ("muted"; each name is on one group only), found through Qt's meta-object system on the
// window object and its groups (the objects its constant properties hold). Needs no X server.
#pragma once

#include <QMetaProperty>
#include <QObject>
#include <QVariant>

#include <string_view>
#include <vector>

#include "ui/main_window.h"

namespace talvenne::test {

// One property and the object that holds it: the window, or the group named `group`.
struct WindowProperty {
  QObject* holder = nullptr;
  std::string_view group;  // empty for the window's own
  QMetaProperty property;
};

// Every property of the window and of its groups (the groups themselves left out), the window's
// own first.
std::vector<WindowProperty> window_properties(const ui::MainWindow& window);
// The property `name` names; a null holder for none (or a plain name two groups share).
WindowProperty window_property(const ui::MainWindow& window, std::string_view name);

// Writes a property by name. Refuses (false) an unknown name, a value of another kind (a text for
// a string, a bool for a flag, a list of row maps for a model) and a call from another thread.
bool set_window_value(ui::MainWindow& window, std::string_view name, const QVariant& value);
// A property's value by name; invalid for an unknown name.
QVariant window_value(const ui::MainWindow& window, std::string_view name);

}  // namespace talvenne::test
