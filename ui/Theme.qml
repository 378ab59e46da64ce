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

    // --- desk and station screens ---

    // --- call and in-call screens ---
    // Colours
    readonly property color call_dim: "#8c05060d"           // over the backdrop, 55 %
    readonly property color call_teal: "#5eead4"
    readonly property color call_indigo: "#818cf8"
    readonly property color call_green: "#34d399"
    readonly property color call_title: "#eef2ff"
    readonly property color call_detail: "#8b93b0"
    readonly property color call_icon: "#ffffff"
    readonly property color call_accept: "#10b981"
    readonly property color call_end: "#f43f5e"
    readonly property color call_tag_fill: "#26fbbf24"
    readonly property color call_amber_text: "#fcd34d"
    readonly property color call_reason_fill: "#0fffffff"
    readonly property color call_reason_border: "#1fffffff"
    readonly property color call_reason_fill_hover: "#33f43f5e"
    readonly property color call_reason_border_hover: "#88f43f5e"
    readonly property color call_button_off: "#334155"
    readonly property color call_keypad_on: "#6366f1"
    readonly property color call_muted: "#f59e0b"
    readonly property color call_rec: "#ef4444"
    readonly property color call_rec_fill: "#26ef4444"
    readonly property color call_rec_border: "#66ef4444"
    readonly property color call_rec_text: "#fca5a5"
    readonly property color call_key_face: "#10ffffff"
    readonly property color call_key_face_hover: "#1affffff"
    readonly property color call_key_face_pressed: "#2effffff"
    readonly property color call_notice: "#fb7185"
    readonly property color call_notice_fill: "#1ffb7185"   // 0.12
    readonly property color call_notice_border: "#59fb7185" // 0.35
    // Type sizes (logical pixels)
    readonly property real call_caption_size: 12
    readonly property real call_title_size: 34
    readonly property real in_call_title_size: 32
    readonly property real call_detail_size: 15
    readonly property real call_subtitle_size: 14
    readonly property real call_note_size: 13
    readonly property real call_timer_size: 44
    readonly property real call_question_size: 14
    readonly property real call_back_size: 13
    readonly property real call_reason_size: 14
    readonly property real call_tag_size: 12
    readonly property real call_rec_size: 10.5
    readonly property real call_digits_size: 22
    readonly property real call_key_size: 24
    readonly property real call_notice_size: 13
    // Spacings and sizes
    readonly property real call_padding: 32
    readonly property real call_spacing: 14
    readonly property real call_avatar_box: 300
    readonly property real in_call_avatar_band: 170
    readonly property real call_avatar: 120
    readonly property real call_avatar_icon: 48
    readonly property real call_avatar_blur: 40
    readonly property real call_actions_gap: 26
    readonly property real call_button_cell: 80
    readonly property real call_button_height: 108
    readonly property real call_large_button: 80
    readonly property real call_actions_spacing: 64
    readonly property real call_reasons_spacing: 10
    readonly property real call_reason_width: 300
    readonly property real call_reason_height: 44
    readonly property real call_tag_height: 24
    readonly property real call_tag_padding: 12
    readonly property real in_call_caption_spacing: 8
    readonly property real in_call_dot: 8
    readonly property real in_call_dot_blur: 8
    readonly property real in_call_rec_height: 22
    readonly property real in_call_rec_spacing: 6
    readonly property real in_call_rec_padding: 13       // half the 26 px the pill adds to "REC"
    readonly property real in_call_buttons_gap: 18
    readonly property real in_call_buttons_spacing: 40
    readonly property real in_call_bars_height: 40
    readonly property real in_call_bar_width: 5
    readonly property real in_call_bar_spacing: 5
    readonly property real in_call_keypad_spacing: 8
    readonly property real in_call_key: 58
    readonly property real in_call_key_spacing: 18
    readonly property real in_call_notice_height: 40
    readonly property real in_call_notice_icon: 16
    readonly property real in_call_notice_left: 14
    readonly property real in_call_notice_gap: 10
    readonly property real in_call_notice_right: 16
    readonly property real call_digits_spacing: 3
    readonly property real call_timer_spacing: 2
    readonly property real call_rec_spacing_letters: 1.2

    // --- pairing and dial pad screens ---
}
