import QtQuick
import Talvenne.Ui

// A text that wraps between words at its width and grows downward; it can narrow down to its
// longest word, and a word longer than the whole width (a window held to the screen's width)
// breaks inside itself rather than run out of the window.
Text {
    id: label

    property real size: Theme.desk_size_body
    readonly property real minimum_width: {
        let widest = 0
        for (const word of text.split(/\s+/)) widest = Math.max(widest, metrics.advanceWidth(word))
        return Math.ceil(widest)
    }

    font.pointSize: size * 0.75
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    FontMetrics {
        id: metrics
        font: label.font
    }
}
