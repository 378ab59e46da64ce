import QtQuick
import Talvenne.Ui

// One recent call: direction arrow, title, detail, time (at least 64 wide, right-aligned) and,
// while the business allows it, the call-back button. Only the title grows, and only the title
// shortens: a long one never widens the list, so no row's buttons leave the view.
Item {
    id: row
    objectName: "RecentCallRow"

    required property int index
    required property string call_id
    required property string title
    required property string detail
    required property string time
    required property bool inbound
    property bool allow_call_back: false

    readonly property real time_width: Math.max(Theme.desk_time_min, time_text.implicitWidth)
    readonly property real button_room: allow_call_back ? Theme.desk_recent_spacing + Theme.desk_call_back_size : 0
    readonly property real fixed_width: Theme.desk_arrow_size + 3 * Theme.desk_recent_spacing
                                        + detail_text.implicitWidth + time_width + button_room
    readonly property real title_least: Math.min(title_text.implicitWidth, Theme.desk_elided_least)
    readonly property real minimum_width: fixed_width + title_least

    signal call_back(string call_id)

    height: Theme.desk_recent_height

    IconImage {
        objectName: "arrow"
        y: Theme.desk_arrow_y
        width: Theme.desk_arrow_size
        height: Theme.desk_arrow_size
        path: row.inbound ? Icons.call_received : Icons.call_made
        fill: Theme.desk_text_dim
    }

    ElidedDeskText {
        id: title_text
        objectName: "title"
        x: Theme.desk_arrow_size + Theme.desk_recent_spacing
        width: Math.max(row.title_least, row.width - row.fixed_width)
        height: row.height
        verticalAlignment: Text.AlignVCenter
        size: Theme.desk_size_recent_title
        color: Theme.desk_text_bright
        text: row.title
    }

    DeskText {
        id: detail_text
        objectName: "detail"
        x: title_text.x + title_text.width + Theme.desk_recent_spacing
        height: row.height
        verticalAlignment: Text.AlignVCenter
        size: Theme.desk_size_body
        color: Theme.desk_text_muted
        text: row.detail
    }

    DeskText {
        id: time_text
        objectName: "time"
        x: detail_text.x + detail_text.width + Theme.desk_recent_spacing
        width: row.time_width
        height: row.height
        verticalAlignment: Text.AlignVCenter
        horizontalAlignment: Text.AlignRight
        size: Theme.desk_size_body
        color: Theme.desk_text_dim
        text: row.time
    }

    Loader {
        x: time_text.x + time_text.width + Theme.desk_recent_spacing
        y: Theme.desk_call_back_y
        active: row.allow_call_back
        sourceComponent: CallBackButton {
            onClicked: row.call_back(row.call_id)
        }
    }
}
