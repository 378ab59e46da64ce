import QtQuick
import Talvenne.Ui

// The call's label as an amber tag, centred in its row (flush left when wider than the row).
Item {
    id: tag

    property string text: ""

    implicitWidth: pill.width
    implicitHeight: Theme.call_tag_height

    Rectangle {
        id: pill
        objectName: "tag_pill"
        x: Math.max(tag.width - width, 0) / 2
        width: label.implicitWidth + 2 * Theme.call_tag_padding
        height: Theme.call_tag_height
        radius: height / 2
        color: Theme.call_tag_fill
        Accessible.ignored: true

        CallText {
            id: label
            objectName: "tag_label"
            x: (pill.width - width) / 2
            y: (pill.height - height) / 2
            text: tag.text
            size: Theme.call_tag_size
            font.weight: 600
            color: Theme.call_amber_text
        }
    }
}
