import QtQuick

// Stands in for the dial pad screen until it is built.
ScreenBase {
    objectName: "DialPadScreen"

    readonly property var reads: [main_window.dial_text, main_window.dial_display, main_window.dial_notice,
        main_window.caller_line_label, main_window.search_results]

    function press_key(key) { main_window.dial_pad_key(key) }
    function press_back() { main_window.close_dial_pad() }
    function press_caller_line() { main_window.next_caller_line() }
    function pick(action) { main_window.call_back(action) }
}
