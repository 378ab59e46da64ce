import QtQuick

// Stands in for the station screen until it is built.
ScreenBase {
    objectName: "StationScreen"

    readonly property var reads: [main_window.station_name, main_window.business_name]

    function press_sign_out() { main_window.sign_out() }
    function press_quit() { main_window.quit() }
}
