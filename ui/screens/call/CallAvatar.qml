import QtQuick
import Talvenne.Ui
import Qt5Compat.GraphicalEffects

// The round avatar of the call screens: a 120 px disc filled with a gradient at 140 degrees
// (CSS angles) from `start_color` to indigo, both at 90 %, a soft glow in `glow_color` and the
// white handset in the middle.
Item {
    id: avatar

    property color start_color: Theme.call_teal
    property color glow_color: Qt.rgba(start_color.r, start_color.g, start_color.b, 0.5)

    width: Theme.call_avatar
    height: Theme.call_avatar
    Accessible.ignored: true

    RectangularGlow {
        objectName: "avatar_glow"
        anchors.fill: parent
        glowRadius: Theme.call_avatar_blur
        spread: 0
        cornerRadius: avatar.width / 2 + glowRadius
        color: avatar.glow_color
    }

    Rectangle {
        id: disc
        anchors.fill: parent
        radius: width / 2
        visible: false
    }

    // The gradient line as CSS lays it: through the centre, long enough that the corners of the
    // box get the first and last colours.
    readonly property real angle: 140 * Math.PI / 180
    readonly property real dx: Math.sin(angle)
    readonly property real dy: -Math.cos(angle)
    readonly property real half_length: (Math.abs(width * dx) + Math.abs(height * dy)) / 2

    LinearGradient {
        objectName: "avatar_circle"
        anchors.fill: parent
        source: disc
        start: Qt.point(avatar.width / 2 - avatar.dx * avatar.half_length,
                        avatar.height / 2 - avatar.dy * avatar.half_length)
        end: Qt.point(avatar.width / 2 + avatar.dx * avatar.half_length,
                      avatar.height / 2 + avatar.dy * avatar.half_length)
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(avatar.start_color.r, avatar.start_color.g, avatar.start_color.b, 0.9) }
            GradientStop { position: 1; color: Qt.rgba(Theme.call_indigo.r, Theme.call_indigo.g, Theme.call_indigo.b, 0.9) }
        }
    }

    IconImage {
        objectName: "avatar_icon"
        x: (avatar.width - width) / 2
        y: (avatar.height - height) / 2
        width: Theme.call_avatar_icon
        height: Theme.call_avatar_icon
        path: Icons.call
        fill: Theme.call_icon
    }
}
