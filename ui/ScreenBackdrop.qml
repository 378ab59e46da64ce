import QtQuick
import Talvenne.Ui
import QtQuick.Shapes

// The decoration behind every screen but the desk: two soft glows over the top-right and the
// bottom-left corners, placed from the window's size.
Item {
    id: backdrop
    objectName: "ScreenBackdrop"

    component SoftGlow: Shape {
        id: glow
        property color base
        property real strength
        width: 420
        height: 420

        ShapePath {
            strokeWidth: -1
            strokeColor: "transparent"
            fillGradient: RadialGradient {
                centerX: 210; centerY: 210; centerRadius: 210
                focalX: 210; focalY: 210
                GradientStop { position: 0; color: Qt.rgba(glow.base.r, glow.base.g, glow.base.b, glow.strength) }
                GradientStop { position: 0.7; color: Qt.rgba(glow.base.r, glow.base.g, glow.base.b, 0) }
            }
            startX: 0; startY: 0
            PathLine { x: 420; y: 0 }
            PathLine { x: 420; y: 420 }
            PathLine { x: 0; y: 420 }
            PathLine { x: 0; y: 0 }
        }
    }

    SoftGlow {
        objectName: "first_glow"
        x: backdrop.width - 260
        y: -160
        base: Theme.glow_teal
        strength: 0.16
    }

    SoftGlow {
        objectName: "second_glow"
        x: -180
        y: backdrop.height - 260
        base: Theme.glow_indigo
        strength: 0.14
    }
}
