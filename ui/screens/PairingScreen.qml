import QtQuick
import Talvenne.Ui

// The screen that pairs this computer: logo, title, explanation, the code field, the error line,
// Connect, a note on the computer's key and the engine host, in one column centred in the window
// (or run from the top when the window is shorter). It checks nothing: the code goes to the
// program as typed or pasted, and the busy state and errors come back as properties. Nothing has
// the keyboard focus until the field is clicked.
ScreenBase {
    id: screen
    objectName: "PairingScreen"

    readonly property bool busy: main_window.pairing.pairing_busy
    readonly property real content_width: width - 2 * Theme.pairing_padding

    // The one way out, from Return in the field and from Connect.
    function submit(code) { main_window.submit_pairing_code(code) }

    // The widest one-line row and the column's height, in whole pixels as the window counts them.
    minimum_width: Math.ceil(2 * Theme.pairing_padding
                             + Math.max(Theme.pairing_field_width, title.implicitWidth, host.implicitWidth))
    minimum_height: Math.ceil(column.height + 2 * Theme.pairing_padding)

    // The background below fills the screen.
    opaque: true

    Rectangle {
        objectName: "PairingBackground"
        anchors.fill: parent
        color: Theme.pairing_background
    }

    // Rows are centred in the content width, or start at its left edge when wider.
    function centred_x(width) { return Math.max(screen.content_width - width, 0) / 2 }

    Column {
        id: column
        objectName: "PairingColumn"
        x: Theme.pairing_padding
        y: Theme.pairing_padding + Math.max(0, (screen.height - 2 * Theme.pairing_padding - height) / 2)
        width: screen.content_width

        Item {
            width: parent.width
            height: Theme.pairing_logo

            Image {
                objectName: "PairingLogo"
                x: screen.centred_x(width)
                width: Theme.pairing_logo
                height: Theme.pairing_logo
                source: "qrc:/talvenne/assets/logo.svg"
                sourceSize.width: Theme.pairing_logo
                sourceSize.height: Theme.pairing_logo
                smooth: true
                Accessible.role: Accessible.Graphic
            }
        }

        Item { width: 1; height: Theme.pairing_gap_logo }

        CallText {
            id: title
            objectName: "PairingTitleText"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "Connect Talvenne"
            size: Theme.pairing_title_size
            font.weight: 600
            color: Theme.pairing_title
        }

        Item { width: 1; height: Theme.pairing_gap_title }

        CallText {
            objectName: "PairingExplanationText"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: "Sign in to your business dashboard, open your profile and choose Connect Talvenne. Type the 6-digit code it shows."
            size: Theme.pairing_explanation_size
            color: Theme.pairing_explanation
        }

        Item { width: 1; height: Theme.pairing_gap_explanation }

        Item {
            width: parent.width
            height: Theme.pairing_field_height

            PairingCodeField {
                id: field
                objectName: "PairingCodeField"
                x: screen.centred_x(width)
                width: Theme.pairing_field_width
                height: Theme.pairing_field_height
                enabled: !screen.busy
                onCode_accepted: (code) => screen.submit(code)
            }
        }

        // The error row with its gaps in one band: the row takes no room at all without an error.
        // (The column would not place an empty row.)
        Item {
            width: parent.width
            height: Theme.pairing_gap_field + error_row.height + Theme.pairing_gap_error

            Item {
                id: error_row
                objectName: "PairingErrorRow"
                y: Theme.pairing_gap_field
                width: parent.width
                height: error.text === "" ? 0 : error.implicitHeight

                CallText {
                    id: error
                    objectName: "PairingErrorText"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    text: screen.main_window.pairing.pairing_error
                    size: Theme.pairing_error_size
                    color: Theme.pairing_error
                }
            }
        }

        Item {
            width: parent.width
            height: Theme.pairing_button_height

            PairingConnectButton {
                objectName: "PairingConnectButton"
                x: screen.centred_x(width)
                busy: screen.busy
                onClicked: screen.submit(field.text)
            }
        }

        Item { width: 1; height: Theme.pairing_gap_button }

        CallText {
            objectName: "PairingNoteText"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: "Your password stays with your dashboard. This computer gets its own key, kept in the system's password vault."
            size: Theme.pairing_note_size
            color: Theme.pairing_note
        }

        Item { width: 1; height: Theme.pairing_gap_note }

        CallText {
            id: host
            objectName: "PairingHostText"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: screen.main_window.pairing.engine_host
            size: Theme.pairing_host_size
            color: Theme.pairing_host
        }
    }
}
