import QtQuick
import Talvenne.Ui

// One waiting caller of a queue card: place in the queue, who calls, how long they have waited,
// and Take. Only the caller text grows, and only it shortens: a long one never widens the card,
// so Take stays at the row's right edge, in view.
Item {
    id: row
    objectName: "WaitingCallerRow"

    required property int index
    required property string call_id
    required property string caller
    required property string waited
    required property int position
    // Fixed cells and gaps: position 14, the waiting time, Take 58, three 14 px gaps.
    readonly property real fixed_width: Theme.desk_position_width + waiting_text.implicitWidth
                                        + Theme.desk_take_width + 3 * Theme.desk_caller_spacing
    readonly property real caller_least: Math.min(caller_text.implicitWidth, Theme.desk_elided_least)
    readonly property real minimum_width: fixed_width + caller_least

    signal take(string call_id)

    height: Theme.desk_caller_height

    DeskText {
        objectName: "position"
        width: Theme.desk_position_width
        height: row.height
        verticalAlignment: Text.AlignVCenter
        size: Theme.desk_size_body
        font.weight: Theme.desk_weight_strong
        color: Theme.desk_alert
        text: String(row.position)
    }

    ElidedDeskText {
        id: caller_text
        objectName: "caller"
        x: Theme.desk_position_width + Theme.desk_caller_spacing
        width: Math.max(row.caller_least, row.width - row.fixed_width)
        height: row.height
        verticalAlignment: Text.AlignVCenter
        size: Theme.desk_size_caller
        color: Theme.desk_text_heading
        text: row.caller
    }

    DeskText {
        id: waiting_text
        objectName: "waited"
        x: caller_text.x + caller_text.width + Theme.desk_caller_spacing
        height: row.height
        verticalAlignment: Text.AlignVCenter
        size: Theme.desk_size_body
        color: Theme.desk_text_soft
        text: "waiting " + row.waited
    }

    Rectangle {
        id: button
        objectName: "TakeButton"
        readonly property bool hovered: touch.containsMouse
        x: waiting_text.x + waiting_text.width + Theme.desk_caller_spacing
        y: Theme.desk_take_y
        width: Theme.desk_take_width
        height: Theme.desk_take_height
        radius: Theme.desk_take_radius
        color: hovered ? Theme.desk_green_fill : Theme.desk_take_fill

        DeskText {
            objectName: "label"
            x: (button.width - width) / 2
            y: (button.height - height) / 2
            size: Theme.desk_size_link
            font.weight: Theme.desk_weight_strong
            color: button.hovered ? Theme.desk_label_on_fill : Theme.desk_green
            text: "Take"
        }

        MouseArea {
            id: touch
            objectName: "touch"
            anchors.fill: parent
            hoverEnabled: true
            onClicked: row.take(row.call_id)
        }
    }
}
