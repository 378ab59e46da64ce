import QtQuick
import Talvenne.Ui

// Stands under "Recent" while there are no recent calls.
DeskText {
    objectName: "RecentCallsEmptyText"
    size: Theme.desk_size_body
    color: Theme.desk_text_dim
    text: "Your calls will show here."
}
