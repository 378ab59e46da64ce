import QtQuick
import Talvenne.Ui

// A queue card: a hairline, the department's name with its waiting count, one row per waiting
// caller, the team line while the department has a team list, and an 18 px gap. Its height
// follows the team line wrapped at the card's width.
Column {
    id: section
    objectName: "DepartmentSection"

    required property int index
    required property string name
    required property int waiting
    required property var callers
    required property bool has_team
    required property string team_line

    // Whether the caller rows exist. The list keeps them only for cards near what is in view;
    // elsewhere a space of their height stands in, so a long desk costs what is on screen.
    property bool rows_shown: false

    readonly property string count_text: waiting === 0 ? "No one waiting"
                                       : waiting === 1 ? "1 caller waiting"
                                       : String(waiting) + " callers waiting"

    signal take(string call_id)
    // A width that minimum_width() reads may have changed.
    signal widths_changed()

    // The narrowest width of the card without its rows: its header and its team line. A long
    // name shortens and a long word of the team line breaks, rather than widen the card past
    // the view and its Take buttons with it.
    readonly property real title_least: Math.min(title.implicitWidth, Theme.desk_elided_least)
    readonly property real own_minimum: Math.max(title_least + count.implicitWidth,
                                                 note.item ? Math.min(note.item.minimum_width, Theme.desk_elided_least) : 0)

    // The narrowest width the card can be laid out at: its own and that of the rows that exist.
    // Read by the list once per batch of changes, not bound.
    function minimum_width() {
        let widest = own_minimum
        for (let i = 0; i < rows.count; ++i) {
            const row = rows.itemAt(i)
            if (row) widest = Math.max(widest, row.minimum_width)
        }
        return widest
    }

    Rectangle {
        objectName: "divider"
        width: section.width
        height: 1
        color: Theme.desk_hairline
    }

    Item {
        id: header
        objectName: "header"
        width: section.width
        height: Theme.desk_section_header

        ElidedDeskText {
            id: title
            objectName: "title"
            width: Math.max(section.title_least, Math.min(implicitWidth, header.width - count.implicitWidth))
            height: header.height
            verticalAlignment: Text.AlignVCenter
            size: Theme.desk_size_heading
            font.weight: Theme.desk_weight_strong
            color: Theme.desk_text_heading
            text: section.name
            onImplicitWidthChanged: section.widths_changed()
        }

        DeskText {
            id: count
            objectName: "count"
            x: Math.max(title.width, header.width - width)
            height: header.height
            verticalAlignment: Text.AlignVCenter
            size: Theme.desk_size_body
            font.weight: section.waiting > 0 ? Theme.desk_weight_strong : Font.Normal
            color: section.waiting > 0 ? Theme.desk_alert : Theme.desk_text_dim
            text: section.count_text
            onImplicitWidthChanged: section.widths_changed()
        }
    }

    Repeater {
        id: rows
        model: section.rows_shown ? section.callers : null
        delegate: WaitingCallerRow {
            width: section.width
            onTake: call_id => section.take(call_id)
            onMinimum_widthChanged: section.widths_changed()
        }
        onItemAdded: section.widths_changed()
        onItemRemoved: section.widths_changed()
    }

    Item {
        objectName: "rows_space"
        visible: !section.rows_shown
        width: section.width
        height: section.callers ? section.callers.count * Theme.desk_caller_height : 0
    }

    Loader {
        id: note
        width: section.width
        // Out of the column while absent (a Loader keeps its last height).
        visible: active
        active: section.has_team
        sourceComponent: DeskWrappedText {
            objectName: "DepartmentNoteLine"
            size: Theme.desk_size_body
            color: Theme.desk_text_dim
            text: section.team_line
            onMinimum_widthChanged: section.widths_changed()
        }
        onItemChanged: section.widths_changed()
    }

    Item {
        objectName: "bottom_gap"
        width: section.width
        height: Theme.desk_section_bottom
    }
}
