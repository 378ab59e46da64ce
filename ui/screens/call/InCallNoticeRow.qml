import QtQuick
import Talvenne.Ui

// The rose pill that tells, during a call, who still waits in the queues.
Item {
    id: notice

    property string text: ""

    // The text is never wrapped or shortened: the pill takes the text's whole width. Wider than
    // the column, it starts at the column's left edge and runs past its right one; it never
    // widens the screen (the screen counts only its controls).
    readonly property real pill_width: Theme.in_call_notice_left + Theme.in_call_notice_icon
                                       + Theme.in_call_notice_gap + label.implicitWidth
                                       + Theme.in_call_notice_right

    implicitWidth: pill_width
    implicitHeight: Theme.in_call_notice_height

    Rectangle {
        objectName: "InCallNoticePill"
        x: Math.max(notice.width - width, 0) / 2
        width: notice.pill_width
        height: Theme.in_call_notice_height
        radius: height / 2
        color: Theme.call_notice_fill
        border.width: 1
        border.color: Theme.call_notice_border
        Accessible.ignored: true

        IconImage {
            objectName: "InCallNoticeIcon"
            x: Theme.in_call_notice_left
            y: (parent.height - height) / 2
            width: Theme.in_call_notice_icon
            height: Theme.in_call_notice_icon
            path: Icons.hourglass_empty
            fill: Theme.call_notice
        }

        CallText {
            id: label
            objectName: "InCallNoticeText"
            x: Theme.in_call_notice_left + Theme.in_call_notice_icon + Theme.in_call_notice_gap
            height: parent.height
            verticalAlignment: Text.AlignVCenter
            text: notice.text
            size: Theme.call_notice_size
            font.weight: 600
            color: Theme.call_notice
        }
    }
}
