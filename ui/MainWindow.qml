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

    // The room the window may take: its screen's free area less its frame (kept up to date by
    // the window object; the desktop's free area until then). The floor never asks for more, so
    // no control of a screen is ever pushed off the monitor by the window's own size.
    property real room_width: Screen.desktopAvailableWidth
    property real room_height: Screen.desktopAvailableHeight
    readonly property real floor_width: Math.max(460, shown_screen ? shown_screen.minimum_width : 0)
    readonly property real floor_height: Math.max(640, shown_screen ? shown_screen.minimum_height : 0)

    title: "Velmora Talvenne"
    width: 540
    height: 820
    minimumWidth: room_width > 0 ? Math.min(floor_width, room_width) : floor_width
    minimumHeight: room_height > 0 ? Math.min(floor_height, room_height) : floor_height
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

    // The size the agent last gave the window (or its first one). The window is that size raised
    // to the floor: it grows while a screen needs more and gives the room back when the floor
    // falls. A size the window takes other than that one is the agent's (or the window
    // manager's) choice; one below the floor is remembered too, and the floor then holds even
    // where no window manager enforces the size hints.
    property real chosen_width: 540
    property real chosen_height: 820
    // Each side on its own: a new size changes both before either handler runs.
    function fitted_width() { return Math.max(minimumWidth, chosen_width) }
    function fitted_height() { return Math.max(minimumHeight, chosen_height) }
    function fit_width() { if (width !== fitted_width()) width = fitted_width() }
    function fit_height() { if (height !== fitted_height()) height = fitted_height() }
    onWidthChanged: if (width !== fitted_width()) { chosen_width = width; fit_width() }
    onHeightChanged: if (height !== fitted_height()) { chosen_height = height; fit_height() }
    onMinimumWidthChanged: fit_width()
    onMinimumHeightChanged: fit_height()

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
