import QtQuick
import Talvenne.Ui

// One key of the in-call keypad: a disc (58 px unless the screen is low) with its label,
// brighter under the pointer and while held.
Rectangle {
    id: key

    property string label: ""
    property real size: Theme.in_call_key

    signal clicked(string label)

    width: size
    height: size
    radius: width / 2
    color: touch.pressed ? Theme.call_key_face_pressed
         : touch.containsMouse ? Theme.call_key_face_hover : Theme.call_key_face
    Accessible.ignored: true

    CallText {
        objectName: "key_label"
        x: (key.width - width) / 2
        y: (key.height - height) / 2
        text: key.label
        size: Theme.call_key_size
        font.weight: 500
        color: Theme.call_title
    }

    MouseArea {
        id: touch
        objectName: "key_touch"
        anchors.fill: parent
        hoverEnabled: true
        onClicked: key.clicked(key.label)
    }
}
