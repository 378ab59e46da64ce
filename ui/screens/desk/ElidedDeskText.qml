import QtQuick
import QtQuick.Controls.Basic
import Talvenne.Ui

// A one-line text from outside that sits beside controls: it keeps its natural width wherever
// its row has the room, and where it would push the row's controls out of reach (a window held
// to the screen's width) it ends in an ellipsis at the width its row gives it. The pointer over
// a shortened text shows the whole of it.
DeskText {
    id: label

    // Always on: elision switched on by a binding on the widths was taken while the text was
    // still laid out whole, which then drew nothing.
    elide: Text.ElideRight

    HoverHandler {
        id: hover
    }
    ToolTip.visible: hover.hovered && label.truncated
    ToolTip.text: label.text
    ToolTip.delay: Theme.desk_tooltip_delay
}
