import QtQuick
import Talvenne.Ui

// The green "New call" pill of the desk's header row: a handset and the label, centred with 15 px
// of pill on each side. A click raises `clicked`.
Rectangle {
    id: pill
    objectName: "NewCallButton"

    readonly property bool hovered: touch.containsMouse
    readonly property real content_width: Theme.desk_pill_icon + Theme.desk_pill_spacing + label.implicitWidth

    signal clicked()

    width: content_width + 2 * Theme.desk_pill_padding
    height: Theme.desk_pill_height
    radius: Theme.desk_pill_radius
    color: hovered ? Theme.desk_new_call_fill_hover : Theme.desk_new_call_fill

    IconImage {
        id: icon
        objectName: "icon"
        x: (pill.width - pill.content_width) / 2
        y: Theme.desk_pill_icon_y
        width: Theme.desk_pill_icon
        height: Theme.desk_pill_icon
        path: Icons.call
        fill: Theme.desk_green
    }

    DeskText {
        id: label
        objectName: "label"
        x: icon.x + icon.width + Theme.desk_pill_spacing
        height: pill.height
        verticalAlignment: Text.AlignVCenter
        size: Theme.desk_size_small
        font.weight: Theme.desk_weight_strong
        color: Theme.desk_green
        text: "New call"
    }

    MouseArea {
        id: touch
        objectName: "touch"
        anchors.fill: parent
        hoverEnabled: true
        onClicked: pill.clicked()
    }
}
