import QtQuick
import Talvenne.Ui

// The screen of a call not yet in progress: ringing in ("ringing"), being joined ("connecting")
// or going out ("dialing"). One instance lives across the three values; only its parts change.
// One centred column: caption, avatar with its rings, title, number, label, department and the
// one action area of the state.
ScreenBase {
    id: screen
    objectName: "CallScreen"

    readonly property string state_name: main_window.screen
    readonly property bool dialing: state_name === Screens.dialing
    readonly property bool ringing: state_name === Screens.ringing
    readonly property bool connecting: state_name === Screens.connecting
    readonly property color accent: dialing ? Theme.call_indigo : Theme.call_teal
    readonly property string caption_text: ringing ? "INCOMING CALL" : dialing ? "CALLING" : "CONNECTING"
    readonly property real content_width: width - 2 * Theme.call_padding

    // The click handlers: the screen's only ways out.
    function press_accept() { main_window.accept_call() }
    function press_decline() { main_window.call.declining = true }
    function press_back() { main_window.call.declining = false }
    function choose_reason(code) {
        main_window.call.declining = false
        main_window.decline_call(code)
    }
    function press_cancel() { main_window.hang_up() }

    // The rings' time; it stands still while there are no rings. The clock starts from 0 each
    // time it runs, so the time it had reached is kept and the rings carry on where they were.
    AnimationClock {
        id: clock
        objectName: "CallClock"
        running: !screen.connecting
    }
    property real ring_time_before: 0
    readonly property real ring_time: ring_time_before + clock.ms
    onConnectingChanged: if (connecting) ring_time_before += clock.ms

    Rectangle {
        objectName: "CallBackground"
        anchors.fill: parent
        color: Theme.call_dim
    }

    // The least room the screen needs is what its controls need (the action area of the state);
    // the texts, single lines that never wrap, run past the column's edges rather than widen
    // the window. In whole pixels, as the window counts them.
    function natural_width(loader) { return loader.item ? loader.item.implicitWidth : 0 }
    readonly property real controls_width: Math.max(natural_width(incoming), natural_width(reasons),
                                                    natural_width(cancel))
    minimum_width: Math.ceil(controls_width + 2 * Theme.call_padding)
    // Every row but the avatar box, with the spacing between the rows shown.
    readonly property real rows_height: {
        let sum = 0
        let shown = 0
        for (let i = 0; i < column.children.length; ++i) {
            const row = column.children[i]
            if (!row.visible) continue
            ++shown
            if (row !== avatar_box) sum += row.height
        }
        return sum + Math.max(0, shown - 1) * column.spacing
    }
    minimum_height: Math.ceil(rows_height + Theme.call_avatar_box + 2 * Theme.call_padding)
    // The avatar box gives up height only where the window cannot be as tall as the column
    // (a low screen), so the action area below it stays within the window.
    readonly property real avatar_height: Math.max(Theme.call_avatar_least, Math.min(Theme.call_avatar_box,
        height - 2 * Theme.call_padding - rows_height))

    // An unloaded part's Loader is hidden, so the column gives it no row and no spacing.
    Column {
        id: column
        x: Theme.call_padding
        y: Theme.call_padding + Math.max(0, (screen.height - 2 * Theme.call_padding - height) / 2)
        width: screen.content_width
        spacing: Theme.call_spacing

        CaptionLabel {
            id: caption
            objectName: "CallCaption"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: screen.caption_text
            font_size: Theme.call_caption_size
            color: screen.accent
        }

        Item {
            id: avatar_box
            objectName: "CallAvatarArea"
            width: parent.width
            height: screen.avatar_height

            Loader {
                active: !screen.connecting
                visible: active
                sourceComponent: RippleRing {
                    objectName: "RippleRingFirst"
                    phase: 0
                    clock_ms: screen.ring_time
                    ring_color: screen.accent
                    centre_x: avatar_box.width / 2
                    centre_y: avatar_box.height / 2
                }
            }
            Loader {
                active: !screen.connecting
                visible: active
                sourceComponent: RippleRing {
                    objectName: "RippleRingSecond"
                    phase: 0.5
                    clock_ms: screen.ring_time
                    ring_color: screen.accent
                    centre_x: avatar_box.width / 2
                    centre_y: avatar_box.height / 2
                }
            }

            CallAvatar {
                objectName: "CallAvatar"
                x: (avatar_box.width - width) / 2
                y: (avatar_box.height - height) / 2
                start_color: screen.accent
            }
        }

        CallText {
            id: title
            objectName: "CallTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: screen.main_window.call.call_title
            size: Theme.call_title_size
            font.weight: 700
            color: Theme.call_title
        }

        Loader {
            id: number_line
            width: parent.width
            active: screen.main_window.call.call_number !== ""
            visible: active
            sourceComponent: CallText {
                objectName: "CallNumberLine"
                horizontalAlignment: Text.AlignHCenter
                text: screen.main_window.call.call_number
                size: Theme.call_detail_size
                color: Theme.call_detail
            }
        }

        Loader {
            id: label_tag
            width: parent.width
            active: screen.main_window.call.call_label !== ""
            visible: active
            sourceComponent: CallLabelTag {
                objectName: "CallLabelTag"
                text: screen.main_window.call.call_label
            }
        }

        CallText {
            id: department
            objectName: "CallDepartment"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: screen.main_window.call.call_department
            size: Theme.call_detail_size
            color: Theme.call_detail
        }

        Item {
            id: spacer
            width: parent.width
            height: Theme.call_actions_gap
        }

        Loader {
            id: incoming
            width: parent.width
            active: screen.ringing && !screen.main_window.call.declining
            visible: active
            sourceComponent: IncomingCallActions {
                objectName: "IncomingCallActions"
                allow_decline: screen.main_window.call.allow_decline
                onAccept_clicked: screen.press_accept()
                onDecline_clicked: screen.press_decline()
            }
        }

        Loader {
            id: reasons
            width: parent.width
            active: screen.ringing && screen.main_window.call.declining
            visible: active
            sourceComponent: DeclineReasonsPanel {
                objectName: "DeclineReasonsPanel"
                onReason_chosen: (code) => screen.choose_reason(code)
                onBack_clicked: screen.press_back()
            }
        }

        Loader {
            id: joining
            width: parent.width
            active: screen.connecting
            visible: active
            sourceComponent: Text {
                objectName: "JoiningText"
                horizontalAlignment: Text.AlignHCenter
                text: "Joining the call\u2026"
                textFormat: Text.PlainText
                color: Theme.call_detail
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        Loader {
            id: cancel
            width: parent.width
            active: screen.dialing
            visible: active
            sourceComponent: CancelCallButton {
                objectName: "CancelCallButton"
                onClicked: screen.press_cancel()
            }
        }
    }
}
