pragma Singleton
import QtQuick

// The one place for the window's colours, radii, type sizes and spacings. Components read
// Theme.<name>; nothing else spells a colour. Sizes are logical pixels.
QtObject {
    // Window and backdrop
    readonly property color window_color: "#05060d"
    readonly property color background_top: "#0b1124"
    readonly property color background_middle: "#05060d"
    readonly property color background_bottom: "#0d0819"
    readonly property color glow_teal: "#5eead4"
    readonly property color glow_indigo: "#818cf8"

    // Text
    readonly property color text_primary: "#e6e8ef"
    readonly property color text_secondary: "#8b93b0"
    readonly property color text_caption: "#565d78"
    readonly property color text_placeholder: "#6f7590"
    readonly property color text_on_accent: "#ffffff"
    readonly property string font_family: "Inter"

    // Surfaces of the stock controls
    readonly property color surface: "#1c1f2b"
    readonly property color surface_sunken: "#12141d"
    readonly property color surface_raised: "#262a38"
    readonly property color surface_light: "#3a3f52"
    readonly property color surface_midlight: "#303446"
    readonly property color surface_dark: "#0c0e14"
    readonly property color accent: "#6366f1"

    // Shared widgets
    readonly property color call_button_icon: "#ffffff"
    readonly property real caption_size: 10.5
    readonly property color link_color: "#565b63"
    readonly property color link_hover_color: "#d4d6db"
    readonly property real link_size: 12

    // --- desk and station screens ---

    // --- call and in-call screens ---

    // --- pairing and dial pad screens ---
}
