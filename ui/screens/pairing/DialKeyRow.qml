import QtQuick
import Talvenne.Ui

// One row of the dial pad: its three keys 22 px apart, centred, with 14 px below them.
Item {
    id: row

    property var labels: []

    signal key_clicked(string key)

    height: Theme.dial_key + Theme.dial_key_row_gap
    readonly property real keys_width: 3 * Theme.dial_key + 2 * Theme.dial_key_spacing

    Row {
        x: Math.max(row.width - row.keys_width, 0) / 2
        spacing: Theme.dial_key_spacing

        Repeater {
            model: row.labels
            DialKey {
                objectName: "DialKey_" + (modelData === "\u232b" ? "back" : modelData)
                label: modelData
                onClicked: (key) => row.key_clicked(key)
            }
        }
    }
}
