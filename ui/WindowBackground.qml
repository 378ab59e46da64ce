import QtQuick
import Talvenne.Ui
import QtQuick.Shapes

// The window's background: a linear gradient at 165 degrees (0 points up, 90 to the right),
// laid over the whole window the way CSS lays an angled gradient: the gradient line runs through
// the centre and is long enough that the corners get the first and last colours.
Shape {
    id: background

    readonly property real angle: 165 * Math.PI / 180
    readonly property real dx: Math.sin(angle)
    readonly property real dy: -Math.cos(angle)
    readonly property real half_length: (Math.abs(width * dx) + Math.abs(height * dy)) / 2

    ShapePath {
        strokeWidth: -1
        strokeColor: "transparent"
        fillGradient: LinearGradient {
            x1: background.width / 2 - background.dx * background.half_length
            y1: background.height / 2 - background.dy * background.half_length
            x2: background.width / 2 + background.dx * background.half_length
            y2: background.height / 2 + background.dy * background.half_length
            GradientStop { position: 0; color: Theme.background_top }
            GradientStop { position: 0.6; color: Theme.background_middle }
            GradientStop { position: 1; color: Theme.background_bottom }
        }
        startX: 0; startY: 0
        PathLine { x: background.width; y: 0 }
        PathLine { x: background.width; y: background.height }
        PathLine { x: 0; y: background.height }
        PathLine { x: 0; y: 0 }
    }
}
