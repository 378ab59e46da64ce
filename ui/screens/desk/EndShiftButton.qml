import QtQuick
import Talvenne.Ui

// The shift row of a shared computer: who is on shift since when, and "End my shift" at the
// right end.
Item {
    id: row
    objectName: "EndShiftButton"

    property string shift_line: ""
    readonly property real minimum_width: shift.implicitWidth + link.implicitWidth

    signal clicked()

    implicitHeight: Theme.desk_shift_height

    ElidedDeskText {
        id: shift
        objectName: "ShiftLineText"
        width: Math.max(0, Math.min(implicitWidth, row.width - link.width))
        height: row.height
        verticalAlignment: Text.AlignVCenter
        size: Theme.desk_size_small
        color: Theme.desk_text_soft
        text: row.shift_line
    }

    LinkText {
        id: link
        objectName: "EndShiftLink"
        x: Math.max(shift.width, row.width - width)
        height: row.height
        font_size: Theme.desk_size_small
        font.weight: Theme.desk_weight_strong
        rest_color: Theme.desk_alert
        hover_color: Theme.desk_alert_hover
        text: "End my shift"
        onClicked: row.clicked()
    }
}
