import QtQuick
import Talvenne.Ui

// A text that is a link: its colour brightens while the pointer is over it, and a click on it
// raises `clicked`. The touch area is exactly the text's box (its natural width, the height its
// owner gives, the text centred in it). It takes no keyboard focus; assistive technology sees a
// text labelled with its own text.
Text {
    id: link

    property real font_size: Theme.link_size
    property color rest_color: Theme.link_color
    property color hover_color: Theme.link_hover_color
    readonly property bool hovered: touch.containsMouse

    signal clicked()

    color: hovered ? hover_color : rest_color
    font.pointSize: font_size * 0.75
    textFormat: Text.PlainText
    verticalAlignment: Text.AlignVCenter
    wrapMode: Text.NoWrap
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    MouseArea {
        id: touch
        objectName: "touch"
        anchors.fill: parent
        hoverEnabled: true
        onClicked: link.clicked()
    }
}
