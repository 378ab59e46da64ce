import QtQuick
import Talvenne.Ui

// The small spaced-out caption line. `font_size` is in logical pixels (it may be fractional).
Text {
    property real font_size: Theme.caption_size

    color: Theme.text_caption
    font.pointSize: font_size * 0.75
    font.weight: 600
    font.letterSpacing: 1.4
    textFormat: Text.PlainText
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
