import QtQuick
import Talvenne.Ui

// The amber notice at the left of the desk's footer while the desk has no lobby connection.
DeskText {
    objectName: "ReconnectingBanner"
    height: Theme.desk_footer_height
    verticalAlignment: Text.AlignVCenter
    size: Theme.desk_size_link
    color: Theme.desk_amber
    text: "Reconnecting to Velmora\u2026"
}
