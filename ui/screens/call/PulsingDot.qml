import QtQuick
import Talvenne.Ui

// An 8 px dot with a soft glow, breathing between opacity 0.10 and 1.00 once every 1.1 s of
// `clock_ms`. Every dot on the same clock pulses in step.
Item {
    id: dot

    property color dot_color: Theme.call_green
    property real clock_ms: 0

    width: Theme.in_call_dot
    height: Theme.in_call_dot
    opacity: 0.55 + 0.45 * Math.sin(2 * Math.PI * clock_ms / 1100)
    Accessible.ignored: true

    HaloImage {
        x: -reach
        y: -reach
        diameter: dot.width
        blur: Theme.in_call_dot_blur
        color: dot.dot_color
    }

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: dot.dot_color
    }
}
