import QtQuick
import Talvenne.Ui

// The red "REC" pill of a recorded call, its dot pulsing on `clock_ms`.
Rectangle {
    id: badge

    property real clock_ms: 0

    width: rec.implicitWidth + 2 * Theme.in_call_rec_padding
    height: Theme.in_call_rec_height
    radius: height / 2
    color: Theme.call_rec_fill
    border.width: 1
    border.color: Theme.call_rec_border
    Accessible.ignored: true

    Row {
        x: (badge.width - width) / 2
        spacing: Theme.in_call_rec_spacing

        PulsingDot {
            objectName: "RecordingDot"
            y: (badge.height - height) / 2
            dot_color: Theme.call_rec
            clock_ms: badge.clock_ms
        }

        CallText {
            id: rec
            objectName: "RecordingText"
            height: badge.height
            verticalAlignment: Text.AlignVCenter
            text: "REC"
            size: Theme.call_rec_size
            font.weight: 700
            font.letterSpacing: Theme.call_rec_spacing_letters
            color: Theme.call_rec_text
        }
    }
}
