import QtQuick
import Talvenne.Ui

// A link that is a text: its colour brightens while the pointer is over it, and a click (press and
// release on the text's box) raises `clicked`. It takes no keyboard focus.
DeskText {
    id: link

    property color rest_color: Theme.desk_link
    property color hover_color: Theme.desk_link_hover
    readonly property bool hovered: touch.containsMouse

    signal clicked()

    color: hovered ? hover_color : rest_color

    MouseArea {
        id: touch
        objectName: "touch"
        anchors.fill: parent
        hoverEnabled: true
        onClicked: link.clicked()
    }
}
