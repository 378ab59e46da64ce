import QtQuick
import Talvenne.Ui

// Why the agent declines: a question, one pill per reason and a "Back" line across the row.
Item {
    id: panel

    signal reason_chosen(string code)
    signal back_clicked()

    implicitWidth: Math.max(question.implicitWidth, Theme.call_reason_width, back.implicitWidth)
    implicitHeight: column.height

    ListModel {
        id: reasons
        ListElement { code: "WITH_CUSTOMER"; label: "I'm with a customer" }
        ListElement { code: "BREAK"; label: "Going on a break" }
        ListElement { code: "WRONG_DEPARTMENT"; label: "Wrong department" }
        ListElement { code: "OTHER"; label: "Other reason" }
    }

    Column {
        id: column
        width: panel.width
        spacing: Theme.call_reasons_spacing

        CallText {
            id: question
            objectName: "DeclineQuestion"
            width: panel.width
            horizontalAlignment: Text.AlignHCenter
            text: "Why can't you take it?"
            size: Theme.call_question_size
            color: Theme.call_detail
        }

        Repeater {
            model: reasons
            DeclineReasonRow {
                objectName: "DeclineReasonRow"
                // Centred on the row even where the row is narrower than the pill.
                x: (panel.width - width) / 2
                code: model.code
                label: model.label
                onChosen: (code) => panel.reason_chosen(code)
            }
        }

        CallText {
            id: back
            objectName: "DeclineBack"
            width: panel.width
            horizontalAlignment: Text.AlignHCenter
            text: "Back"
            size: Theme.call_back_size
            color: Theme.call_detail

            MouseArea {
                objectName: "back_touch"
                anchors.fill: parent
                onClicked: panel.back_clicked()
            }
        }
    }
}
