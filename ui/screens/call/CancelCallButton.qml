import QtQuick
import Talvenne.Ui

// The outgoing call's one button, centred in its row.
Item {
    id: row

    signal clicked()

    implicitWidth: Theme.call_button_cell
    implicitHeight: Theme.call_button_height

    CallActionButton {
        objectName: "CancelButton"
        x: Math.max(row.width - width, 0) / 2
        icon: Icons.call_end
        label_text: "Cancel"
        size: Theme.call_large_button
        button_color: Theme.call_end
        onClicked: row.clicked()
    }
}
