import QtQuick
import Talvenne.Ui

// The screen that places a call: "‹ Back" and the caller line at the top, the typed number or
// name in large type, a one-line notice, up to four directory results, then the keypad and the
// green call key at the bottom of the window. It keeps nothing typed: every key goes to the
// program, which answers with the texts and results shown here. The full-screen key area holds
// the keyboard focus from the start and gets it back after every click on a key or on the
// background.
ScreenBase {
    id: screen
    objectName: "DialPadScreen"

    readonly property real column_width: width - 2 * Theme.dial_padding_side
    readonly property bool typed: main_window.dial_pad.dial_text !== ""
    readonly property bool noticed: main_window.dial_pad.dial_notice !== ""

    // The click and key handlers: each raises one callback.
    function press_key(key) { main_window.dial_pad_key(key) }
    function press_back() { main_window.close_dial_pad() }
    function press_caller_line() { main_window.next_caller_line() }
    function pick(action) { main_window.call_back(action) }

    // Backspace, Return (or Enter) and Escape act whatever modifiers are held; any other key
    // whose text is one user-perceived character goes to the program as it is, unless Control
    // or Alt alone is held (those are shortcuts, not typing). Control with Alt is how Windows
    // reports AltGr, so with a character that is typing; with a control character it is not.
    function key_pressed(event) {
        switch (event.key) {
        case Qt.Key_Backspace: press_key("back"); return true
        case Qt.Key_Return:
        case Qt.Key_Enter: press_key("call"); return true
        case Qt.Key_Escape: press_back(); return true
        }
        const control = (event.modifiers & Qt.ControlModifier) !== 0
        const alt = (event.modifiers & Qt.AltModifier) !== 0
        if (control !== alt) return false
        if (control && /^[\u0000-\u001f\u007f]/.test(event.text)) return false
        if (TextClusters.count(event.text) !== 1) return false
        press_key(event.text)
        return true
    }

    function key_clicked(key) {
        press_key(key)
        key_scope.forceActiveFocus()
    }

    // The column's fixed cells and what its widest rows need, in whole pixels.
    readonly property real keypad_height: 4 * (Theme.dial_key + Theme.dial_key_row_gap)
    minimum_width: Math.ceil(2 * Theme.dial_padding_side
                             + Math.max(3 * Theme.dial_key + 2 * Theme.dial_key_spacing,
                                        back.implicitWidth + caller_line.implicitWidth))
    minimum_height: Math.ceil(Theme.dial_padding_top + Theme.dial_bar_height + Theme.dial_gap
                              + Theme.dial_number_height + notice.height + Theme.dial_results_height
                              + keypad_height + Theme.dial_call_area + Theme.dial_padding_bottom)

    Component.onCompleted: key_scope.forceActiveFocus()

    Rectangle {
        objectName: "DialBackground"
        anchors.fill: parent
        color: Theme.dial_background
    }

    // Beneath everything: a press that no control takes brings the focus back here.
    Item {
        id: key_scope
        objectName: "DialKeyScope"
        anchors.fill: parent
        Keys.onPressed: (event) => { event.accepted = screen.key_pressed(event) }

        MouseArea {
            anchors.fill: parent
            onPressed: (mouse) => {
                key_scope.forceActiveFocus()
                mouse.accepted = false
            }
        }
    }

    Item {
        id: top_bar
        objectName: "DialTopBar"
        x: Theme.dial_padding_side
        y: Theme.dial_padding_top
        width: screen.column_width
        height: Theme.dial_bar_height

        LinkText {
            id: back
            objectName: "DialBackButton"
            height: parent.height
            text: "\u2039 Back"
            font_size: Theme.dial_link_size
            rest_color: Theme.dial_link
            hover_color: Theme.dial_link_hover
            onClicked: screen.press_back()
        }

        LinkText {
            id: caller_line
            objectName: "CallerLineLabel"
            x: parent.width - width
            height: parent.height
            text: screen.main_window.dial_pad.caller_line_label
            font_size: Theme.dial_line_size
            rest_color: Theme.dial_line
            hover_color: Theme.dial_link_hover
            onClicked: screen.press_caller_line()
        }
    }

    Item {
        id: number_row
        objectName: "DialNumberRow"
        x: Theme.dial_padding_side
        y: top_bar.y + top_bar.height + Theme.dial_gap
        width: screen.column_width
        height: Theme.dial_number_height

        // A text wider than the row starts at its left edge and runs past the right one.
        CallText {
            objectName: "DialNumberLine"
            width: Math.max(parent.width, implicitWidth)
            height: parent.height
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            text: screen.typed ? screen.main_window.dial_pad.dial_display : "Number or name"
            size: screen.typed ? Theme.dial_number_size : Theme.dial_placeholder_size
            font.weight: screen.typed ? 600 : 400
            color: screen.typed ? Theme.dial_number : Theme.dial_placeholder
        }
    }

    // Takes no room while there is no notice.
    Item {
        id: notice
        objectName: "DialNoticeLine"
        x: Theme.dial_padding_side
        y: number_row.y + number_row.height
        width: screen.column_width
        height: screen.noticed ? Theme.dial_notice_height : 0

        CallText {
            objectName: "DialNoticeText"
            width: parent.width
            height: Theme.dial_notice_height
            horizontalAlignment: Text.AlignHCenter
            text: screen.main_window.dial_pad.dial_notice
            size: Theme.dial_notice_size
            color: Theme.dial_notice
        }
    }

    // Four rows fill the area; later ones are cut off rather than drawn under the keypad.
    Item {
        id: results
        objectName: "DialResultsArea"
        x: Theme.dial_padding_side
        y: notice.y + notice.height
        width: screen.column_width
        height: Theme.dial_results_height
        clip: true

        Column {
            width: parent.width

            Repeater {
                model: screen.main_window.dial_pad.search_results
                SearchResultRow {
                    objectName: "SearchResultRow"
                    width: results.width
                    action: model.action
                    title: model.title
                    subtitle: model.subtitle
                    onPicked: (action) => screen.pick(action)
                }
            }
        }
    }

    // The keypad and the call key keep to the bottom; the room above them is the spacer's.
    Column {
        id: keypad
        objectName: "DialKeypad"
        x: Theme.dial_padding_side
        y: Math.max(results.y + results.height,
                    screen.height - Theme.dial_padding_bottom - Theme.dial_call_area - height)
        width: screen.column_width

        Repeater {
            model: [["1", "2", "3"], ["4", "5", "6"], ["7", "8", "9"], ["+", "0", "\u232b"]]
            DialKeyRow {
                objectName: "DialKeyRow"
                width: keypad.width
                labels: modelData
                onKey_clicked: (key) => screen.key_clicked(key)
            }
        }
    }

    Item {
        objectName: "DialCallArea"
        x: Theme.dial_padding_side
        y: keypad.y + keypad.height
        width: screen.column_width
        height: Theme.dial_call_area

        CallActionButton {
            objectName: "DialCallButton"
            x: Math.max(0, parent.width - width) / 2
            y: Theme.dial_call_top
            icon: Icons.call
            label_text: ""
            size: Theme.dial_call_button
            button_color: Theme.dial_call
            onClicked: screen.press_key("call")
        }
    }
}
