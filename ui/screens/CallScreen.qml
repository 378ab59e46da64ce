import QtQuick

// Stands in for the call screen until it is built; one instance lives across "ringing",
// "connecting" and "dialing".
ScreenBase {
    objectName: "CallScreen"

    readonly property var reads: [main_window.screen, main_window.call_title, main_window.call_number,
        main_window.call_label, main_window.call_department, main_window.allow_decline, main_window.declining]

    function press_accept() { main_window.accept_call() }
    function press_decline() { main_window.declining = true }
    function press_back() { main_window.declining = false }
    function choose_reason(code) {
        main_window.declining = false
        main_window.decline_call(code)
    }
    function press_cancel() { main_window.hang_up() }
}
