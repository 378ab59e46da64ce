import QtQuick
import Talvenne.Ui

// One ring rippling out of the call avatar: it grows from 120 to 290 px over 2.2 s and fades,
// then starts again. Its cycle follows `clock_ms`, offset by `phase` (a fraction of the cycle);
// it is placed centred on (centre_x, centre_y) of its owner.
Rectangle {
    id: ring

    property real phase: 0
    property real clock_ms: 0
    property color ring_color: Theme.call_teal
    property real centre_x: 0
    property real centre_y: 0

    readonly property real period: 2200
    readonly property real progress: {
        let r = (phase * period + clock_ms) % period
        if (r < 0) r += period
        return r / period
    }
    readonly property real diameter: Theme.call_avatar + 170 * progress

    x: centre_x - diameter / 2
    y: centre_y - diameter / 2
    width: diameter
    height: diameter
    radius: diameter / 2
    color: Qt.rgba(ring_color.r, ring_color.g, ring_color.b, (1 - progress) * 0.08)
    border.width: 2
    border.color: Qt.rgba(ring_color.r, ring_color.g, ring_color.b, (1 - progress) * 0.6)
    Accessible.ignored: true
}
