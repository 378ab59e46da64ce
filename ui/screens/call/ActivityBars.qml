import QtQuick
import Talvenne.Ui

// Seven slim bars in a rolling wave while `active`, flat at 6 px while not. They follow
// `clock_ms` only; no sound level is read.
Item {
    id: bars

    property bool active: true
    property real clock_ms: 0

    implicitWidth: row.width
    implicitHeight: Theme.in_call_bars_height

    Row {
        id: row
        x: (bars.width - width) / 2
        spacing: Theme.in_call_bar_spacing

        Repeater {
            model: [0, 1, 2, 3, 4, 5, 6]
            Rectangle {
                objectName: "ActivityBar"
                readonly property real number: modelData
                // Each bar 47 degrees ahead of its left neighbour; |sin| repeats every 520 ms.
                height: bars.active
                        ? Math.abs(Math.sin((number * 47 + bars.clock_ms / 520 * 180) * Math.PI / 180)) * 26 + 8
                        : 6
                y: (bars.height - height) / 2
                width: Theme.in_call_bar_width
                radius: width / 2
                Accessible.ignored: true
                gradient: Gradient {
                    GradientStop { position: 0; color: Theme.call_teal }
                    GradientStop { position: 1; color: Theme.call_indigo }
                }
            }
        }
    }
}
