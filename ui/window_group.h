// What the window object and its groups share: a property write that notifies only a change.
//
// The window's properties live on a few constant child objects of MainWindow, one per screen
// group (ui/desk_group.h, call_group.h, dial_pad_group.h, pairing_group.h); the markup reads them
// as `main_window.desk.departments`, `main_window.call.muted` and so on. Each group is a plain
// QObject of Q_PROPERTYs with typed accessors, on the UI thread like the window.
#pragma once

namespace talvenne::ui {

// Stores `value` in `field` and raises `notify` on `owner`, unless the field already holds it.
template <class Owner, class T>
void assign(Owner& owner, T& field, const T& value, void (Owner::*notify)()) {
  if (field == value) return;
  field = value;
  emit(owner.*notify)();
}

}  // namespace talvenne::ui
