import QtQuick
import Talvenne.Ui

// The pill that submits the code: "Connect", or "Connecting…" on a faint fill that takes no
// clicks while `busy`. Exposed only as the text of its label.
Rectangle {
    id: button

    property bool busy: false

    signal clicked()

    width: Theme.pairing_field_width
    height: Theme.pairing_button_height
    radius: height / 2
    color: busy ? Theme.pairing_button_busy
         : touch.containsMouse ? Theme.pairing_button_hover : Theme.pairing_button
    Accessible.ignored: true

    Text {
        objectName: "PairingConnectLabel"
        x: (button.width - width) / 2
        y: (button.height - height) / 2
        text: button.busy ? "Connecting\u2026" : "Connect"
        textFormat: Text.PlainText
        font.pixelSize: Theme.pairing_button_size
        font.weight: 600
        color: Theme.pairing_button_text
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    MouseArea {
        id: touch
        objectName: "PairingConnectTouch"
        anchors.fill: parent
        enabled: !button.busy
        hoverEnabled: true
        onClicked: button.clicked()
    }
}
