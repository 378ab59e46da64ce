import QtQuick
import Talvenne.Ui

// The round call button: a disc with an icon, a soft glow and a label under it, in a box
// max(size, 80) wide and 108 high.
Item {
    id: button

    property string icon: ""
    property string label_text: ""
    property real size: 68
    property color button_color: "transparent"
    property bool glow: true

    signal clicked()

    // The colour channels scaled by `factor` and clipped, hue and alpha kept: 1.12 brightens,
    // 1 / 1.25 darkens.
    function scaled(c, factor) {
        return Qt.rgba(Math.min(1, c.r * factor), Math.min(1, c.g * factor), Math.min(1, c.b * factor), c.a)
    }

    readonly property real box_width: Math.max(size, 80)
    readonly property bool hovered: touch.containsMouse
    readonly property bool pressed: touch.pressed
    readonly property color fill_color: pressed ? scaled(button_color, 1 / 1.25)
                                      : hovered ? scaled(button_color, 1.12) : button_color
    readonly property color glow_color: Qt.rgba(button_color.r, button_color.g, button_color.b, 140 / 255)
    // The glow's blur radius (as CSS shadows measure it: twice the Gaussian deviation), moving
    // to its new value over 160 ms.
    property real glow_radius: !glow ? 0 : hovered ? 30 : 20
    Behavior on glow_radius { NumberAnimation { duration: 160 } }
    // The two radii the glow rests at are two halos that never change, faded into each other as
    // glow_radius moves (the one at 20 also fades in from no glow): nothing is drawn anew on the
    // frames of a move.
    readonly property real rest_glow_weight: glow_radius <= 20 ? glow_radius / 20 : Math.max(0, (30 - glow_radius) / 10)
    readonly property real hover_glow_weight: Math.min(1, Math.max(0, (glow_radius - 20) / 10))

    width: box_width
    height: 108

    // The halos at rest and under the pointer: each the disc blurred at its own fixed radius,
    // computed once on the CPU and drawn as an image (HaloImage), so the glow needs no blur shader
    // and no offscreen layer.
    HaloImage {
        objectName: "glow"
        x: circle.x - reach
        y: circle.y - reach
        diameter: button.size
        blur: 20
        color: button.glow_color
        opacity: button.rest_glow_weight
        visible: opacity > 0
    }

    HaloImage {
        objectName: "hover_glow"
        x: circle.x - reach
        y: circle.y - reach
        diameter: button.size
        blur: 30
        color: button.glow_color
        opacity: button.hover_glow_weight
        visible: opacity > 0
    }

    Rectangle {
        id: circle
        objectName: "circle"
        x: (button.box_width - button.size) / 2
        y: (80 - button.size) / 2
        width: button.size
        height: button.size
        radius: button.size / 2
        color: button.fill_color
        Accessible.ignored: true
        Behavior on color { ColorAnimation { duration: 160 } }

        IconImage {
            objectName: "icon"
            x: (button.size - width) / 2
            y: (button.size - height) / 2
            width: 0.42 * button.size
            height: 0.42 * button.size
            path: button.icon
            fill: Theme.call_button_icon
        }

        MouseArea {
            id: touch
            objectName: "touch"
            anchors.fill: parent
            hoverEnabled: true
            onClicked: button.clicked()
        }
    }

    Text {
        objectName: "label"
        x: 0
        y: 90
        width: button.box_width
        text: button.label_text
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: Theme.text_secondary
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignTop
        wrapMode: Text.NoWrap
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
