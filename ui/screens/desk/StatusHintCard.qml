import QtQuick
import Talvenne.Ui

// The amber card under today's figures: the hint on one line and a button that asks to be
// available again. 64 high, the card itself the lower 48.
Item {
    id: box
    objectName: "StatusHintCard"

    property string hint: ""
    property string action: ""
    readonly property real button_width: label.implicitWidth + 2 * Theme.desk_hint_button_padding
    readonly property real minimum_width: Theme.desk_hint_left + hint_text.implicitWidth + Theme.desk_hint_spacing
                                          + button_width + Theme.desk_hint_right

    signal clicked()

    implicitHeight: Theme.desk_hint_height

    Rectangle {
        id: card
        objectName: "card"
        y: Theme.desk_hint_card_top
        width: box.width
        height: Theme.desk_hint_card_height
        radius: Theme.desk_hint_radius
        color: Theme.desk_hint_fill
        border.width: 1
        border.color: Theme.desk_hint_border

        ElidedDeskText {
            id: hint_text
            objectName: "hint"
            x: Theme.desk_hint_left
            // All the card's room but the button's: the whole hint where it fits, else shortened.
            width: Math.max(0, card.width - (box.minimum_width - implicitWidth))
            height: card.height
            verticalAlignment: Text.AlignVCenter
            size: Theme.desk_size_hint
            color: Theme.desk_hint_text
            text: box.hint
        }

        Rectangle {
            id: button
            objectName: "button"
            readonly property bool hovered: touch.containsMouse
            x: hint_text.x + hint_text.width + Theme.desk_hint_spacing
            y: Theme.desk_hint_button_y
            width: box.button_width
            height: Theme.desk_hint_button_height
            radius: Theme.desk_hint_button_radius
            color: hovered ? Theme.desk_hint_button_hover : Theme.desk_hint_button

            DeskText {
                id: label
                objectName: "label"
                x: (button.width - width) / 2
                y: (button.height - height) / 2
                size: Theme.desk_size_body
                font.weight: Theme.desk_weight_strong
                color: Theme.desk_label_on_fill
                text: box.action
            }

            MouseArea {
                id: touch
                objectName: "touch"
                anchors.fill: parent
                hoverEnabled: true
                onClicked: box.clicked()
            }
        }
    }
}
