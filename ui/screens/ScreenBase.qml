import QtQuick
import Talvenne.Ui

// What every screen is: an item filling the window that reaches the window object through
// `main_window` and tells the window the least size its controls need.
Item {
    required property MainWindowObject main_window
    property real minimum_width: 0
    property real minimum_height: 0
    // Set by a screen whose own background fills it without a see-through pixel: the window does
    // not draw its background and backdrop under it.
    property bool opaque: false
}
