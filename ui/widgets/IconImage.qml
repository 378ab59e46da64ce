import QtQuick
import Talvenne.Ui

// A one-colour vector icon: `path` in a 24 x 24 box, scaled onto the item's own box, not clipped.
// Painted anti-aliased into an image (IconPath), so no multisampling is needed.
Item {
    id: icon

    property string path: ""
    property color fill: "transparent"

    Accessible.ignored: true

    IconPath {
        path: icon.path
        fill: icon.fill
        box_width: icon.width
        box_height: icon.height
    }
}
