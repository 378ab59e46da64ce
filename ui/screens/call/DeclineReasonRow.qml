import QtQuick
import Talvenne.Ui

// One decline reason: a 300 x 44 pill with its label, rose while the pointer is over it.
Rectangle {
    id: row

    property string code: ""
    property string label: ""

    signal chosen(string code)

    readonly property bool hovered: touch.containsMouse

    width: Theme.call_reason_width
    height: Theme.call_reason_height
    radius: height / 2
    color: hovered ? Theme.call_reason_fill_hover : Theme.call_reason_fill
    border.width: 1
    border.color: hovered ? Theme.call_reason_border_hover : Theme.call_reason_border
    Accessible.ignored: true

    CallText {
        objectName: "reason_label"
        x: (row.width - width) / 2
        y: (row.height - height) / 2
        text: row.label
        size: Theme.call_reason_size
        font.weight: 500
        color: Theme.call_title
    }

    MouseArea {
        id: touch
        objectName: "reason_touch"
        anchors.fill: parent
        hoverEnabled: true
        onClicked: row.chosen(row.code)
    }
}
