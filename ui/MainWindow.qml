import QtQuick
import QtQuick.Controls.Basic
import Talvenne.Ui

// The program's one window: the screen switch over six screens and the backdrop, bound to the
// window object (`main_window`, C++). Each part exists only while its condition holds; the screen
// names are the `Screens` singleton's, the list the posts use too. A screen's markup (and the
// modules it imports) loads when the screen first shows, not with the window.
ApplicationWindow {
    id: root
    objectName: "MainWindow"

    required property MainWindowObject main_window

    // The screen on show, if any: it may ask for more room than the window's own floor.
    readonly property var shown_screen: desk.item || station.item || pairing.item || dial_pad.item
                                        || call.item || in_call.item || null

    title: "Velmora Talvenne"
    width: 540
    height: 820
    minimumWidth: Math.max(460, shown_screen ? shown_screen.minimum_width : 0)
    minimumHeight: Math.max(640, shown_screen ? shown_screen.minimum_height : 0)
    flags: main_window.screen === Screens.ringing ? (Qt.Window | Qt.WindowStaysOnTopHint) : Qt.Window
    color: Theme.window_color
    font.family: Theme.font_family

    // The stock input (the pairing code field) in the style's dark colours.
    palette {
        window: Theme.surface
        windowText: Theme.text_primary
        base: Theme.surface_sunken
        alternateBase: Theme.surface
        text: Theme.text_primary
        placeholderText: Theme.text_placeholder
        button: Theme.surface_raised
        buttonText: Theme.text_primary
        brightText: Theme.text_on_accent
        highlight: Theme.accent
        highlightedText: Theme.text_on_accent
        light: Theme.surface_light
        midlight: Theme.surface_midlight
        mid: Theme.surface_raised
        dark: Theme.surface_dark
        shadow: "black"
        toolTipBase: Theme.surface_raised
        toolTipText: Theme.text_primary
    }

    // Neither is drawn under a screen that hides them.
    readonly property bool screen_opaque: shown_screen ? shown_screen.opaque : false

    background: WindowBackground { visible: !root.screen_opaque }

    // The floor holds even where no window manager enforces the size hints.
    function keep_minimum() {
        if (width < minimumWidth) width = minimumWidth
        if (height < minimumHeight) height = minimumHeight
    }
    onWidthChanged: keep_minimum()
    onHeightChanged: keep_minimum()
    onMinimumWidthChanged: keep_minimum()
    onMinimumHeightChanged: keep_minimum()

    Loader {
        id: backdrop
        anchors.fill: parent
        active: root.main_window.screen !== Screens.idle
        visible: !root.screen_opaque
        sourceComponent: ScreenBackdrop {}
    }
    Loader {
        id: desk
        anchors.fill: parent
        active: root.main_window.screen === Screens.idle
        Component.onCompleted: setSource("screens/DeskScreen.qml", { main_window: root.main_window })
    }
    Loader {
        id: station
        anchors.fill: parent
        active: root.main_window.screen === Screens.station
        Component.onCompleted: setSource("screens/StationScreen.qml", { main_window: root.main_window })
    }
    Loader {
        id: pairing
        anchors.fill: parent
        active: root.main_window.screen === Screens.pairing
        Component.onCompleted: setSource("screens/PairingScreen.qml", { main_window: root.main_window })
    }
    Loader {
        id: dial_pad
        anchors.fill: parent
        active: root.main_window.screen === Screens.dialpad
        Component.onCompleted: setSource("screens/DialPadScreen.qml", { main_window: root.main_window })
    }
    Loader {
        id: call
        anchors.fill: parent
        active: root.main_window.screen === Screens.ringing || root.main_window.screen === Screens.connecting
                || root.main_window.screen === Screens.dialing
        Component.onCompleted: setSource("screens/CallScreen.qml", { main_window: root.main_window })
    }
    Loader {
        id: in_call
        anchors.fill: parent
        active: root.main_window.screen === Screens.in_call
        Component.onCompleted: setSource("screens/InCallScreen.qml", { main_window: root.main_window })
    }
}
