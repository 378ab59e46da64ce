import QtQuick

// What every screen is: an item filling the window that reaches the window object through
// `main_window` and tells the window the least size its controls need.
Item {
    required property QtObject main_window
    property real minimum_width: 0
    property real minimum_height: 0
}
