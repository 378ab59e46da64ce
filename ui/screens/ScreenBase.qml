import QtQuick
import Talvenne.Ui

// What every screen is: an item filling the window that reaches the window object through
// `main_window` and tells the window the least size its controls need.
Item {
    required property MainWindowObject main_window
    property real minimum_width: 0
    property real minimum_height: 0
}
