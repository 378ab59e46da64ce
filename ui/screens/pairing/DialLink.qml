import QtQuick
import Talvenne.Ui

// A one-line text that is its own touch area, brighter under the pointer. An empty text leaves
// nothing to click.
CallText {
    id: link

    property color idle_color: Theme.dial_link
    property color hover_color: Theme.dial_link_hover

    signal clicked()

    verticalAlignment: Text.AlignVCenter
    color: touch.containsMouse ? hover_color : idle_color

    MouseArea {
        id: touch
        objectName: "link_touch"
        anchors.fill: parent
        hoverEnabled: true
        onClicked: link.clicked()
    }
}
