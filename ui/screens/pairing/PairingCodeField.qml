import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Talvenne.Ui

// The pairing code field: the stock single-line input in the style's colours, with the parts Qt's
// field lacks (the clear button, the context menu). Typed keys insert digits only; pasted text goes
// in as it is, so a code copied with blanks or dashes can still be submitted. Return sends
// `code_accepted` with the whole text; nothing here checks or trims it.
T.TextField {
    id: field

    signal code_accepted(string code)

    // A key whose text would be typed in but is not all digits. Editing keys (control characters)
    // and shortcuts (Control without Alt; Control with Alt is AltGr typing) are the input's own.
    function refuses(event) {
        const t = event.text
        if (t === "") return false
        const first = t.charCodeAt(0)
        if (first < 0x20 || first === 0x7f) return false
        const control = (event.modifiers & Qt.ControlModifier) !== 0
        const alt = (event.modifiers & Qt.AltModifier) !== 0
        if (control && !alt) return false
        return !/^[0-9]+$/.test(t)
    }

    function open_menu(x, y) {
        forceActiveFocus()
        menu.active = true
        menu.item.popup(field, x, y)
    }

    readonly property bool clear_shown: length > 0 && enabled && !readOnly
                                        && echoMode !== TextInput.Password && activeFocus

    implicitWidth: Theme.pairing_field_width
    implicitHeight: Theme.pairing_field_height
    padding: 6
    leftPadding: 10
    rightPadding: 10 + (clear_shown ? Theme.pairing_clear_button : 0)

    color: enabled ? palette.text : Theme.pairing_field_disabled_text
    selectionColor: palette.highlight
    selectedTextColor: palette.highlightedText
    placeholderTextColor: palette.placeholderText
    placeholderText: "000000"
    horizontalAlignment: TextInput.AlignHCenter
    verticalAlignment: TextInput.AlignVCenter
    font.pixelSize: Theme.pairing_code_size
    inputMethodHints: Qt.ImhDigitsOnly
    selectByMouse: true
    activeFocusOnTab: true
    Accessible.role: Accessible.EditableText
    Accessible.description: placeholderText
    Accessible.readOnly: readOnly

    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Menu) {
            field.open_menu(field.cursorRectangle.x, field.cursorRectangle.bottom)
            event.accepted = true
            return
        }
        event.accepted = field.refuses(event)
    }
    onAccepted: code_accepted(text)

    // At the toolkit's default text size, whatever the typed text's size.
    Text {
        id: placeholder
        objectName: "PairingCodePlaceholder"
        x: field.leftPadding
        y: field.topPadding
        width: field.width - field.leftPadding - field.rightPadding
        height: field.height - field.topPadding - field.bottomPadding
        text: field.placeholderText
        textFormat: Text.PlainText
        color: field.placeholderTextColor
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        visible: field.length === 0 && field.preeditText === ""
        Accessible.ignored: true
    }

    background: Rectangle {
        objectName: "PairingCodeFrame"
        implicitWidth: 200
        implicitHeight: 40
        color: field.enabled ? field.palette.base : Theme.pairing_field_disabled_base
        border.width: field.activeFocus ? 2 : 1
        border.color: field.activeFocus ? field.palette.highlight : field.palette.mid
    }

    // The right button opens the menu; the left one stays the input's.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        cursorShape: Qt.IBeamCursor
        onPressed: (mouse) => field.open_menu(mouse.x, mouse.y)
    }

    Loader {
        active: field.clear_shown
        x: field.width - Theme.pairing_clear_button - 6
        y: (field.height - Theme.pairing_clear_button) / 2
        sourceComponent: Item {
            objectName: "LineEditClearButton"
            width: Theme.pairing_clear_button
            height: Theme.pairing_clear_button
            Accessible.ignored: true

            IconImage {
                x: (parent.width - width) / 2
                y: (parent.height - height) / 2
                width: Theme.pairing_clear_icon_size
                height: Theme.pairing_clear_icon_size
                // The "close" icon of the Material Design set.
                path: "M19 6.41L17.59 5 12 10.59 6.41 5 5 6.41 10.59 12 5 17.59 6.41 19 12 13.41 17.59 19 19 17.59 13.41 12z"
                fill: clear_touch.containsMouse ? Theme.pairing_clear_icon_hover : Theme.pairing_clear_icon
            }

            MouseArea {
                id: clear_touch
                objectName: "clear_touch"
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.ArrowCursor
                onClicked: {
                    field.clear()
                    field.forceActiveFocus()
                }
            }
        }
    }

    // The context menu is made when it is first asked for; the field shows without it.
    Loader {
        id: menu
        active: false
        sourceComponent: Menu {
            objectName: "PairingCodeMenu"

            MenuItem {
                objectName: "menu_undo"
                text: "Undo"
                enabled: field.canUndo
                onTriggered: field.undo()
            }
            MenuItem {
                objectName: "menu_redo"
                text: "Redo"
                enabled: field.canRedo
                onTriggered: field.redo()
            }
            MenuSeparator {}
            MenuItem {
                objectName: "menu_cut"
                text: "Cut"
                enabled: field.selectedText !== "" && !field.readOnly
                onTriggered: field.cut()
            }
            MenuItem {
                objectName: "menu_copy"
                text: "Copy"
                enabled: field.selectedText !== ""
                onTriggered: field.copy()
            }
            MenuItem {
                objectName: "menu_paste"
                text: "Paste"
                enabled: field.canPaste && !field.readOnly
                onTriggered: field.paste()
            }
            MenuSeparator {}
            MenuItem {
                objectName: "menu_select_all"
                text: "Select All"
                enabled: field.length > 0 && field.selectedText.length < field.length
                onTriggered: field.selectAll()
            }
        }
    }
}
