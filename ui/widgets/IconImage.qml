import QtQuick
import QtQuick.Shapes

// A one-colour vector icon: `path` in a 24 x 24 box, scaled onto the item's own box, not clipped.
Item {
    id: icon

    property string path: ""
    property color fill: "transparent"

    Accessible.ignored: true

    Shape {
        width: 24
        height: 24
        transform: Scale { xScale: icon.width / 24; yScale: icon.height / 24 }

        ShapePath {
            fillColor: icon.fill
            fillRule: ShapePath.WindingFill
            strokeWidth: -1
            strokeColor: "transparent"
            PathSvg { path: icon.path }
        }
    }
}
