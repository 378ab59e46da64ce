import QtQuick
import Talvenne.Ui

// The round call-back button of a recent call: a handset on a plate that lights up under the
// pointer. A click raises `clicked`.
Rectangle {
    id: button
    objectName: "CallBackButton"

    readonly property bool hovered: touch.containsMouse

    signal clicked()

    width: Theme.desk_call_back_size
    height: Theme.desk_call_back_size
    radius: Theme.desk_call_back_radius
    color: hovered ? Theme.desk_call_back_face_hover : "transparent"

    IconImage {
        objectName: "icon"
        x: (button.width - width) / 2
        y: (button.height - height) / 2
        width: Theme.desk_call_back_icon
        height: Theme.desk_call_back_icon
        path: Icons.call
        fill: button.hovered ? Theme.desk_green : Theme.desk_link
    }

    MouseArea {
        id: touch
        objectName: "touch"
        anchors.fill: parent
        hoverEnabled: true
        onClicked: button.clicked()
    }
}
