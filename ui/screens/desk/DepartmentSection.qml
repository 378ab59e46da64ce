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

    readonly property string count_text: waiting === 0 ? "No one waiting"
                                       : waiting === 1 ? "1 caller waiting"
                                       : String(waiting) + " callers waiting"
    readonly property real minimum_width: {
        let widest = title.implicitWidth + count.implicitWidth
        for (let i = 0; i < children.length; ++i) {
            const child = children[i]
            if (child.objectName === "WaitingCallerRow") widest = Math.max(widest, child.minimum_width)
        }
        if (note.item) widest = Math.max(widest, note.item.minimum_width)
        return widest
    }

    signal take(string call_id)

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

        DeskText {
            id: title
            objectName: "title"
            height: header.height
            verticalAlignment: Text.AlignVCenter
            size: Theme.desk_size_heading
            font.weight: Theme.desk_weight_strong
            color: Theme.desk_text_heading
            text: section.name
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
        }
    }

    Repeater {
        model: section.callers
        delegate: WaitingCallerRow {
            width: section.width
            onTake: call_id => section.take(call_id)
        }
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
        }
    }

    Item {
        objectName: "bottom_gap"
        width: section.width
        height: Theme.desk_section_bottom
    }
}
