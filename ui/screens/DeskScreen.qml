import QtQuick

// Stands in for the desk screen until it is built: it reads what the desk reads and raises what
// the desk raises.
ScreenBase {
    objectName: "DeskScreen"

    readonly property var reads: [main_window.agent_status, main_window.status_label, main_window.connected,
        main_window.greeting, main_window.day_period, main_window.date_text, main_window.business_name,
        main_window.today_summary, main_window.status_hint, main_window.status_action, main_window.can_dial,
        main_window.allow_call_back, main_window.station_mode, main_window.shift_line,
        main_window.departments, main_window.recent_calls]

    function press_status_action() { main_window.set_available() }
    function press_new_call() { main_window.new_call() }
    function press_end_shift() { main_window.end_shift() }
    function take(call_id) { main_window.take_caller(call_id) }
    function call_back(call_id) { main_window.call_back(call_id) }
    function press_sign_out() { main_window.sign_out() }
    function press_quit() { main_window.quit() }
}
