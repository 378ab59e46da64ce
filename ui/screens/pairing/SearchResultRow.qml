import QtQuick
import Talvenne.Ui

// One directory result on the dial pad: a call icon, the title and, at the right end, the
// subtitle, on one 44 px line that lights up under the pointer. A click picks the result's action.
Rectangle {
    id: row

    property string action: ""
    property string title: ""
    property string subtitle: ""

    signal picked(string action)

    readonly property real title_x: Theme.dial_result_padding + Theme.dial_result_icon + Theme.dial_result_spacing
    // What the subtitle may take: all the row but the title's start and the right padding.
    readonly property real subtitle_room: Math.max(0, width - title_x - Theme.dial_result_padding)
    readonly property real subtitle_width: Math.min(subtitle_text.implicitWidth, subtitle_room)

    height: Theme.dial_result_height
    radius: Theme.dial_result_radius
    color: touch.containsMouse ? Theme.dial_result_hover : "transparent"
    Accessible.ignored: true

    IconImage {
        objectName: "result_icon"
        x: Theme.dial_result_padding
        y: (row.height - height) / 2
        width: Theme.dial_result_icon
        height: Theme.dial_result_icon
        path: Icons.call
        fill: Theme.dial_result_detail
    }

    CallText {
        objectName: "result_title"
        x: row.title_x
        width: Math.max(0, row.width - row.title_x - Theme.dial_result_spacing - row.subtitle_width
                        - Theme.dial_result_padding)
        height: row.height
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        text: row.title
        size: Theme.dial_result_title_size
        color: Theme.dial_result_title
    }

    CallText {
        id: subtitle_text
        objectName: "result_subtitle"
        x: row.width - Theme.dial_result_padding - width
        width: row.subtitle_width
        height: row.height
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        text: row.subtitle
        size: Theme.dial_result_detail_size
        color: Theme.dial_result_detail
    }

    MouseArea {
        id: touch
        objectName: "result_touch"
        anchors.fill: parent
        hoverEnabled: true
        onClicked: row.picked(row.action)
    }
}
