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

    // The list's minimum is the widest of its parts. A post changes many rows at once, so each
    // change only asks for one measurement after the batch, instead of walking every row again.
    function remeasure() { Qt.callLater(list.measure) }

    // Cards keep their caller rows while they lie within this distance of what is in view (a
    // view's height, at least 600 px), so rows exist before they scroll in and a desk of
    // thousands of callers costs what is near.
    readonly property real rows_margin: Math.max(availableHeight, 600)

    // Set once the column has placed the cards (a new card sits at the top until then) and as
    // the view moves.
    function place_rows() {
        const top = contentItem.contentY - rows_margin
        const bottom = contentItem.contentY + availableHeight + rows_margin
        for (let i = 0; i < sections.count; ++i) {
            const section = sections.itemAt(i)
            if (section) section.rows_shown = section.y < bottom && section.y + section.height > top
        }
    }

    onAvailableHeightChanged: place_rows()

    Connections {
        target: scroll.contentItem
        function onContentYChanged() { scroll.place_rows() }
    }

    clip: true
    contentWidth: Math.max(availableWidth, list.minimum_width + Theme.desk_scroll_bar_room)
    contentHeight: Math.max(availableHeight, list.implicitHeight)

    Column {
        id: list
        objectName: "DeskListColumn"
        property real minimum_width: 0
        width: scroll.contentWidth - Theme.desk_scroll_bar_room

        function measure() {
            let widest = heading.implicitWidth
            for (let i = 0; i < sections.count; ++i) {
                const section = sections.itemAt(i)
                if (section) widest = Math.max(widest, section.rows_shown ? section.minimum_width() : section.own_minimum)
            }
            if (empty.item) widest = Math.max(widest, empty.item.implicitWidth)
            for (let i = 0; i < calls.count; ++i) {
                const row = calls.itemAt(i)
                if (row) widest = Math.max(widest, row.minimum_width)
            }
            minimum_width = widest
        }

        Component.onCompleted: scroll.remeasure()
        onPositioningComplete: scroll.place_rows()

        Repeater {
            id: sections
            model: scroll.departments
            delegate: DepartmentSection {
                width: list.width
                onTake: call_id => scroll.take(call_id)
                onWidths_changed: scroll.remeasure()
            }
            onItemAdded: scroll.remeasure()
            onItemRemoved: scroll.remeasure()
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
            onImplicitWidthChanged: scroll.remeasure()
        }

        Loader {
            id: empty
            width: list.width
            visible: active
            active: scroll.recent_count === 0
            sourceComponent: RecentCallsEmptyText {}
            onItemChanged: scroll.remeasure()
        }

        Repeater {
            id: calls
            model: scroll.recent_calls
            delegate: RecentCallRow {
                width: list.width
                allow_call_back: scroll.allow_call_back
                onCall_back: call_id => scroll.call_back(call_id)
                onMinimum_widthChanged: scroll.remeasure()
            }
            onItemAdded: scroll.remeasure()
            onItemRemoved: scroll.remeasure()
        }
    }
}
