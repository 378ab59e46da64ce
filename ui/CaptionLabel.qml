import QtQuick

// The small spaced-out caption line. `font_size` is in logical pixels (it may be fractional).
Text {
    property real font_size: 10.5

    color: "#565d78"
    font.pointSize: font_size * 0.75
    font.weight: 600
    font.letterSpacing: 1.4
    textFormat: Text.PlainText
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
