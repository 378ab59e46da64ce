import QtQuick
import Talvenne.Ui

// The in-call DTMF keypad: the keys sent so far on one line, then four rows of three keys.
// A key only asks for its tone (`key_clicked`); the line shows `digits` as the program posts them.
Item {
    id: keypad

    property string digits: ""
    // How much lower than its natural height the screen needs the keypad to be: the keys shrink
    // by as much (the spacing stays), down to their least.
    property real short_by: 0
    readonly property var key_rows: [["1", "2", "3"], ["4", "5", "6"], ["7", "8", "9"], ["*", "0", "#"]]
    readonly property real key_size: Math.max(Theme.in_call_key_least,
                                              Math.floor(Theme.in_call_key - Math.max(0, short_by) / key_rows.length))

    signal key_clicked(string key)

    // The keys alone: the line of keys sent grows with every key and never widens the screen.
    implicitWidth: 3 * Theme.in_call_key + 2 * Theme.in_call_key_spacing
    implicitHeight: column.height
    // The height with keys of their own size, whatever `key_size` is.
    readonly property real natural_height: digits_line.height
                                           + key_rows.length * (Theme.in_call_keypad_spacing + Theme.in_call_key)

    Column {
        id: column
        width: keypad.width
        spacing: Theme.in_call_keypad_spacing

        // One blank keeps the line's height before the first key. Centred while it fits; longer,
        // it ends at the right edge and the oldest keys run off the left, so the newest show.
        CallText {
            id: digits_line
            objectName: "DtmfDigitsText"
            x: Math.min(0, keypad.width - width)
            width: Math.max(keypad.width, implicitWidth)
            horizontalAlignment: Text.AlignHCenter
            text: keypad.digits !== "" ? keypad.digits : " "
            size: Theme.call_digits_size
            font.letterSpacing: Theme.call_digits_spacing
            color: Theme.call_title
        }

        Repeater {
            model: keypad.key_rows
            Item {
                objectName: "InCallKeyRow"
                width: keypad.width
                height: keypad.key_size

                Row {
                    x: (parent.width - width) / 2
                    spacing: Theme.in_call_key_spacing

                    Repeater {
                        model: modelData
                        InCallKey {
                            objectName: "InCallKey_" + modelData
                            label: modelData
                            size: keypad.key_size
                            onClicked: (label) => keypad.key_clicked(label)
                        }
                    }
                }
            }
        }
    }
}
