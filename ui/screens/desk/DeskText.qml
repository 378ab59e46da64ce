import QtQuick
import Talvenne.Ui

// A text of the desk screens: plain text (much of it comes from outside), one line unless
// `wrapMode` says otherwise, exposed as a text. `size` is in logical pixels and may be fractional.
Text {
    property real size: Theme.desk_size_body
    // The narrowest width it can be laid out at: its natural width on one line; a wrapping text
    // subclass measures its longest word instead.
    readonly property real minimum_width: implicitWidth

    font.pointSize: size * 0.75
    textFormat: Text.PlainText
    wrapMode: Text.NoWrap
    elide: Text.ElideNone
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
