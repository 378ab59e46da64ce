import QtQuick
import QtQuick.Controls.Basic
import Talvenne.Ui

// The desk's scrolling list: a queue card per department, a hairline, "Recent", then the recent
// calls (or the empty text). The content is at least as large as the visible area and grows to
// the list's own minimum, so it scrolls sideways only when a row cannot be narrower. 6 px on the
// right stay clear for the vertical bar.
ScrollView {
    id: scroll

    property var departments: null
    property var recent_calls: null
    property bool allow_call_back: false
    readonly property int recent_count: recent_calls ? recent_calls.count : 0

    signal take(string call_id)
    signal call_back(string call_id)

    clip: true
    contentWidth: Math.max(availableWidth, list.minimum_width + Theme.desk_scroll_bar_room)
    contentHeight: Math.max(availableHeight, list.implicitHeight)

    Column {
        id: list
        objectName: "DeskListColumn"
        readonly property real minimum_width: {
            let widest = heading.implicitWidth
            for (let i = 0; i < children.length; ++i) {
                const child = children[i]
                if (child.minimum_width !== undefined) widest = Math.max(widest, child.minimum_width)
            }
            if (empty.item) widest = Math.max(widest, empty.item.implicitWidth)
            return widest
        }
        width: scroll.contentWidth - Theme.desk_scroll_bar_room

        Repeater {
            model: scroll.departments
            delegate: DepartmentSection {
                width: list.width
                onTake: call_id => scroll.take(call_id)
            }
        }

        Rectangle {
            objectName: "DeskDivider"
            width: list.width
            height: 1
            color: Theme.desk_hairline
        }

        DeskText {
            id: heading
            objectName: "DeskRecentHeading"
            width: list.width
            height: Theme.desk_section_header
            verticalAlignment: Text.AlignVCenter
            size: Theme.desk_size_heading
            font.weight: Theme.desk_weight_strong
            color: Theme.desk_text_heading
            text: "Recent"
        }

        Loader {
            id: empty
            width: list.width
            visible: active
            active: scroll.recent_count === 0
            sourceComponent: RecentCallsEmptyText {}
        }

        Repeater {
            model: scroll.recent_calls
            delegate: RecentCallRow {
                width: list.width
                allow_call_back: scroll.allow_call_back
                onCall_back: call_id => scroll.call_back(call_id)
            }
        }
    }
}
