import QtQuick

// Stands in for the in-call screen until it is built.
ScreenBase {
    objectName: "InCallScreen"

    readonly property var reads: [main_window.call_timer, main_window.call_title, main_window.call_number,
        main_window.call_label, main_window.call_note, main_window.call_department, main_window.muted,
        main_window.recording, main_window.keypad_shown, main_window.dtmf_digits, main_window.queue_summary]

    function press_keypad() { main_window.keypad_shown = !main_window.keypad_shown }
    function press_mute() { main_window.toggle_mute() }
    function press_key(key) { main_window.send_dtmf(key) }
    function press_hang_up() { main_window.hang_up() }
}
