import QtQuick
import Talvenne.Ui
import QtQuick.Shapes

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

    HaloImage {
        objectName: "avatar_glow"
        x: -reach
        y: -reach
        diameter: avatar.width
        blur: Theme.call_avatar_blur
        color: avatar.glow_color
    }

    // The gradient line as CSS lays it: through the centre, long enough that the corners of the
    // box get the first and last colours. A vector disc, smoothed by multisampling its own layer.
    readonly property real angle: 140 * Math.PI / 180
    readonly property real dx: Math.sin(angle)
    readonly property real dy: -Math.cos(angle)
    readonly property real half_length: (Math.abs(width * dx) + Math.abs(height * dy)) / 2

    Shape {
        objectName: "avatar_circle"
        anchors.fill: parent
        layer.enabled: true
        layer.samples: 4

        ShapePath {
            strokeWidth: -1
            strokeColor: "transparent"
            fillGradient: LinearGradient {
                x1: avatar.width / 2 - avatar.dx * avatar.half_length
                y1: avatar.height / 2 - avatar.dy * avatar.half_length
                x2: avatar.width / 2 + avatar.dx * avatar.half_length
                y2: avatar.height / 2 + avatar.dy * avatar.half_length
                GradientStop { position: 0; color: Qt.rgba(avatar.start_color.r, avatar.start_color.g, avatar.start_color.b, 0.9) }
                GradientStop { position: 1; color: Qt.rgba(Theme.call_indigo.r, Theme.call_indigo.g, Theme.call_indigo.b, 0.9) }
            }
            PathAngleArc {
                centerX: avatar.width / 2
                centerY: avatar.height / 2
                radiusX: avatar.width / 2
                radiusY: avatar.height / 2
                startAngle: 0
                sweepAngle: 360
            }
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
