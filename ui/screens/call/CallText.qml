import QtQuick
import Talvenne.Ui

// A one-line text of the call screens: plain text, never wrapped or elided, exposed as a text
// labelled with what it shows. `size` is in logical pixels (it may be fractional).
Text {
    property real size: Theme.call_detail_size

    font.pointSize: size * 0.75
    textFormat: Text.PlainText
    wrapMode: Text.NoWrap
    elide: Text.ElideNone
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
