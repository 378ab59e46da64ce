import QtQuick
import Talvenne.Ui

// The screen of a call in progress: the pulsing "ON CALL" caption (with "REC" while recorded),
// the avatar, who the call is with, the timer, the activity bars or the keypad, the queue notice
// and the Keypad, Mute and Hang up buttons, in one centred column. It has no background: the
// window's backdrop shows through.
ScreenBase {
    id: screen
    objectName: "InCallScreen"

    readonly property bool keypad_open: main_window.call.keypad_shown
    readonly property bool muted: main_window.call.muted
    readonly property real content_width: width - 2 * Theme.call_padding
    readonly property string caption_text: main_window.call.call_department !== ""
                                           ? "ON CALL \u00b7 " + main_window.call.call_department : "ON CALL"
    readonly property string subtitle_text: [main_window.call.call_number, main_window.call.call_label]
                                            .filter(part => part !== "").join("  \u00b7  ")

    // The click handlers: the screen's only ways out.
    function press_keypad() { main_window.call.keypad_shown = !main_window.call.keypad_shown }
    function press_mute() { main_window.toggle_mute() }
    function press_key(key) { main_window.send_dtmf(key) }
    function press_hang_up() { main_window.hang_up() }

    // The pulses' and the bars' time.
    AnimationClock {
        id: clock
        objectName: "InCallClock"
    }

    // The least room the screen needs is what its controls need (the keypad's keys, the buttons
    // and the bars between them); the texts and the queue notice, single lines that never wrap,
    // run past the column's edges rather than widen the window. The column's height counts
    // every row at its own height. In whole pixels, as the window counts them.
    function natural_width(loader) { return loader.item ? loader.item.implicitWidth : 0 }
    readonly property real controls_width: Math.max(natural_width(activity), natural_width(keypad), buttons.width)
    minimum_width: Math.ceil(controls_width + 2 * Theme.call_padding)
    // The rows shown, the keypad's with its keys at their own size, and the gaps between them.
    readonly property var rows: {
        let sum = 0
        let shown = 0
        for (let i = 0; i < column.children.length; ++i) {
            const row = column.children[i]
            if (!row.visible) continue
            ++shown
            sum += row !== keypad ? row.height : keypad.item ? keypad.item.natural_height : 0
        }
        return { height: sum, gaps: Math.max(0, shown - 1) }
    }
    readonly property real natural_height: rows.height + rows.gaps * Theme.call_spacing
    minimum_height: Math.ceil(natural_height + 2 * Theme.call_padding)
    // Where the window is lower than the column (the window stops at the screen's free area),
    // the paddings give way first, down to their least, then the spacing between the rows, then
    // the keypad's keys, so the keys, the buttons and the notice stay whole inside the window.
    readonly property real shortfall: Math.max(0, natural_height - (height - 2 * Theme.in_call_padding_least))
    // Whole pixels, so the texts stay on the pixel grid.
    readonly property real spacing: rows.gaps > 0 ? Math.max(Theme.in_call_spacing_least,
                                                             Math.floor(Theme.call_spacing - shortfall / rows.gaps))
                                                  : Theme.call_spacing
    readonly property real keypad_shortfall: Math.max(0, shortfall - rows.gaps * (Theme.call_spacing - spacing))

    // An unloaded part's Loader is hidden, so the column gives it no cell and no spacing.
    Column {
        id: column
        x: Theme.call_padding
        // Centred between the paddings; on a screen too low for them, the paddings give way first.
        y: Math.max(0, (screen.height - height) / 2)
        width: screen.content_width
        spacing: screen.spacing

        Item {
            id: caption_row
            objectName: "InCallCaptionRow"
            width: parent.width
            height: Math.max(Theme.in_call_dot, caption.implicitHeight, badge.item ? badge.item.height : 0)

            Row {
                id: caption_group
                x: (caption_row.width - width) / 2
                spacing: Theme.in_call_caption_spacing

                PulsingDot {
                    objectName: "OnCallDot"
                    y: (caption_row.height - height) / 2
                    dot_color: Theme.call_green
                    clock_ms: clock.ms
                }

                CaptionLabel {
                    id: caption
                    objectName: "InCallCaption"
                    height: caption_row.height
                    text: screen.caption_text
                    font_size: Theme.call_caption_size
                    color: Theme.call_green
                }

                Loader {
                    id: badge
                    active: screen.main_window.call.recording
                    visible: active
                    sourceComponent: RecordingBadge {
                        objectName: "RecordingBadge"
                        clock_ms: clock.ms
                    }
                }
            }
        }

        Loader {
            width: parent.width
            active: !screen.keypad_open
            visible: active
            sourceComponent: Item {
                objectName: "InCallAvatar"
                height: Theme.in_call_avatar_band

                CallAvatar {
                    x: (parent.width - width) / 2
                    y: (parent.height - height) / 2
                    start_color: Theme.call_green
                }
            }
        }

        CallText {
            id: title
            objectName: "InCallTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: screen.main_window.call.call_title
            size: Theme.in_call_title_size
            font.weight: 700
            color: Theme.call_title
        }

        Loader {
            id: subtitle
            width: parent.width
            active: screen.main_window.call.call_number !== "" || screen.main_window.call.call_label !== ""
            visible: active
            sourceComponent: CallText {
                objectName: "InCallSubtitle"
                horizontalAlignment: Text.AlignHCenter
                text: screen.subtitle_text
                size: Theme.call_subtitle_size
                color: Theme.call_detail
            }
        }

        Loader {
            width: parent.width
            active: screen.main_window.call.call_note !== ""
            visible: active
            sourceComponent: CallText {
                objectName: "InCallNoteLine"
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: screen.main_window.call.call_note
                size: Theme.call_note_size
                color: Theme.call_amber_text
            }
        }

        CallText {
            id: timer
            objectName: "CallTimerText"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: screen.main_window.call.call_timer
            size: Theme.call_timer_size
            font.weight: 300
            font.letterSpacing: Theme.call_timer_spacing
            color: Theme.call_teal
        }

        Loader {
            id: activity
            width: parent.width
            active: !screen.keypad_open
            visible: active
            sourceComponent: ActivityBars {
                objectName: "InCallActivityRow"
                active: !screen.muted
                clock_ms: clock.ms
            }
        }

        Loader {
            id: keypad
            width: parent.width
            active: screen.keypad_open
            visible: active
            sourceComponent: InCallKeypad {
                objectName: "InCallKeypad"
                digits: screen.main_window.call.dtmf_digits
                short_by: screen.keypad_shortfall
                onKey_clicked: (key) => screen.press_key(key)
            }
        }

        Loader {
            id: notice
            width: parent.width
            active: screen.main_window.desk.queue_summary !== ""
            visible: active
            sourceComponent: InCallNoticeRow {
                objectName: "InCallNoticeRow"
                text: screen.main_window.desk.queue_summary
            }
        }

        Item {
            width: parent.width
            height: Theme.in_call_buttons_gap
        }

        Item {
            objectName: "InCallButtonsRow"
            width: parent.width
            height: Theme.call_button_height

            Row {
                id: buttons
                x: (parent.width - width) / 2
                spacing: Theme.in_call_buttons_spacing

                CallActionButton {
                    objectName: "KeypadToggleButton"
                    icon: Icons.dialpad
                    label_text: screen.keypad_open ? "Hide keys" : "Keypad"
                    button_color: screen.keypad_open ? Theme.call_keypad_on : Theme.call_button_off
                    glow: screen.keypad_open
                    onClicked: screen.press_keypad()
                }
                CallActionButton {
                    objectName: "MuteButton"
                    icon: screen.muted ? Icons.mic_off : Icons.mic
                    label_text: screen.muted ? "Unmute" : "Mute"
                    button_color: screen.muted ? Theme.call_muted : Theme.call_button_off
                    glow: screen.muted
                    onClicked: screen.press_mute()
                }
                CallActionButton {
                    objectName: "HangUpButton"
                    icon: Icons.call_end
                    label_text: "Hang up"
                    size: Theme.call_large_button
                    button_color: Theme.call_end
                    onClicked: screen.press_hang_up()
                }
            }
        }
    }
}
