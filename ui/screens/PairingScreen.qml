import QtQuick

// Stands in for the pairing screen until it is built.
ScreenBase {
    objectName: "PairingScreen"

    readonly property var reads: [main_window.engine_host, main_window.pairing_busy, main_window.pairing_error]

    function submit(code) { main_window.submit_pairing_code(code) }
}
