import QtQuick
import Talvenne.Ui

// The ringing call's buttons: Decline (only while `allow_decline`) and Accept, side by side and
// centred in the row.
Item {
    id: actions

    property bool allow_decline: true

    signal accept_clicked()
    signal decline_clicked()

    implicitWidth: buttons.width
    implicitHeight: Theme.call_button_height

    Row {
        id: buttons
        x: (actions.width - width) / 2
        spacing: Theme.call_actions_spacing

        Loader {
            active: actions.allow_decline
            visible: active
            sourceComponent: CallActionButton {
                objectName: "DeclineButton"
                icon: Icons.call_end
                label_text: "Decline"
                button_color: Theme.call_end
                onClicked: actions.decline_clicked()
            }
        }

        CallActionButton {
            objectName: "AcceptButton"
            icon: Icons.call
            label_text: "Accept"
            size: Theme.call_large_button
            button_color: Theme.call_accept
            onClicked: actions.accept_clicked()
        }
    }
}
