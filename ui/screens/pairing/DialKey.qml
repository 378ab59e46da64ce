import QtQuick
import Talvenne.Ui

// One key of the dial pad: a 72 px disc with its label and, under it, the letters of the digit.
// A click sends the key's text: the label, or "back" for the erase key.
Rectangle {
    id: key

    property string label: ""

    signal clicked(string key)

    readonly property bool erase: label === "\u232b"
    readonly property string letters: {
        switch (label) {
        case "2": return "ABC"
        case "3": return "DEF"
        case "4": return "GHI"
        case "5": return "JKL"
        case "6": return "MNO"
        case "7": return "PQRS"
        case "8": return "TUV"
        case "9": return "WXYZ"
        default: return ""
        }
    }

    width: Theme.dial_key
    height: Theme.dial_key
    radius: width / 2
    color: touch.pressed ? Theme.dial_key_face_pressed
         : touch.containsMouse ? Theme.dial_key_face_hover : Theme.dial_key_face
    Accessible.ignored: true

    // The label and the letters as one group, centred; an empty hint keeps its line, so every
    // label sits level.
    Column {
        y: (key.height - height) / 2
        width: key.width

        CallText {
            objectName: "key_label"
            width: key.width
            horizontalAlignment: Text.AlignHCenter
            text: key.label
            size: key.erase ? Theme.dial_erase_size : Theme.dial_key_size
            font.weight: 500
            color: Theme.dial_key_label
        }

        CallText {
            objectName: "key_letters"
            width: key.width
            horizontalAlignment: Text.AlignHCenter
            text: key.letters
            size: Theme.dial_letters_size
            font.letterSpacing: Theme.dial_letters_spacing
            color: Theme.dial_key_letters
        }
    }

    MouseArea {
        id: touch
        objectName: "key_touch"
        anchors.fill: parent
        hoverEnabled: true
        onClicked: key.clicked(key.erase ? "back" : key.label)
    }
}
