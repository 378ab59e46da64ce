import QtQuick

// Time for bindings that follow it (rings, pulses, bars): `ms` counts milliseconds from the
// clock's start while `running`. It moves with Qt's animation timer, so it stands still when a
// test freezes that timer. (FrameAnimation's elapsedTime counts wall time and would not.) Make one
// where a part animates, so a window with nothing moving asks for no frames.
Item {
    id: clock

    property bool running: true
    property real ms: 0

    NumberAnimation on ms {
        from: 0
        to: 86400000
        duration: 86400000
        loops: Animation.Infinite
        running: clock.running
    }
}
