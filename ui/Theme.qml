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
    // Colours (an alpha byte, where given, is the first pair: #aarrggbb).
    readonly property color desk_background: "#111214"
    readonly property color desk_text_strong: "#f3f4f6"
    readonly property color desk_text_heading: "#e8e9ec"
    readonly property color desk_text_bright: "#d4d6db"
    readonly property color desk_text_soft: "#a7abb3"
    readonly property color desk_text_body: "#9ca1aa"
    readonly property color desk_text_muted: "#8a8f98"
    readonly property color desk_text_dim: "#6f747d"
    readonly property color desk_link: "#565b63"
    readonly property color desk_link_hover: "#d4d6db"
    readonly property color desk_hairline: "#12ffffff"
    readonly property color desk_status_offline: "#6b7280"
    readonly property color desk_status_available: "#34d399"
    readonly property color desk_status_busy: "#60a5fa"
    readonly property color desk_status_other: "#fbbf24"
    readonly property color desk_sun_morning: "#fbbf24"
    readonly property color desk_sun_afternoon: "#fb923c"
    readonly property color desk_moon: "#a5b4fc"
    readonly property color desk_green: "#34d399"
    readonly property color desk_green_fill: "#10b981"
    readonly property color desk_take_fill: "#2610b981"
    readonly property color desk_new_call_fill: "#1f10b981"
    readonly property color desk_new_call_fill_hover: "#3310b981"
    readonly property color desk_call_back_face_hover: "#2610b981"
    readonly property color desk_label_on_fill: "#ffffff"
    readonly property color desk_alert: "#f87171"
    readonly property color desk_alert_hover: "#fca5a5"
    readonly property color desk_amber: "#fbbf24"
    readonly property color desk_hint_text: "#fcd34d"
    readonly property color desk_hint_fill: "#14fbbf24"
    readonly property color desk_hint_border: "#40fbbf24"
    readonly property color desk_hint_button: "#0ea371"
    readonly property color desk_hint_button_hover: "#10b981"
    readonly property color station_card_fill: "#08ffffff"
    readonly property color station_card_border: "#12ffffff"

    // Type sizes (logical pixels) and weights.
    readonly property real desk_size_greeting: 27
    readonly property real desk_size_station_title: 26
    readonly property real desk_size_station_card_title: 16
    readonly property real desk_size_heading: 15
    readonly property real desk_size_summary: 15
    readonly property real desk_size_caller: 14
    readonly property real desk_size_recent_title: 14
    readonly property real desk_size_notice: 14
    readonly property real desk_size_hint: 13.5
    readonly property real desk_size_body: 13
    readonly property real desk_size_small: 12.5
    readonly property real desk_size_link: 12
    readonly property int desk_weight_strong: 600

    // Lengths: paddings, gaps, fixed cells and radii.
    readonly property real desk_side: 28
    readonly property real desk_top: 22
    readonly property real desk_bottom: 14
    readonly property real desk_header_height: 24
    readonly property real desk_header_gap: 34
    readonly property real desk_date_gap: 6
    readonly property real desk_greeting_gap: 8
    readonly property real desk_list_gap: 26
    readonly property real desk_list_min: 50
    readonly property real desk_scroll_bar_room: 6
    readonly property real desk_status_gap: 16
    readonly property real desk_dot_size: 7
    readonly property real desk_dot_gap: 7
    readonly property real desk_dot_y: 8.5
    readonly property real desk_icon_size: 26
    readonly property real desk_icon_gap: 12
    readonly property real desk_footer_height: 22
    readonly property real desk_link_gap: 18
    readonly property real desk_pill_height: 26
    readonly property real desk_pill_radius: 13
    readonly property real desk_pill_padding: 15
    readonly property real desk_pill_icon: 13
    readonly property real desk_pill_icon_y: 6.5
    readonly property real desk_pill_spacing: 6
    readonly property real desk_hint_height: 64
    readonly property real desk_hint_card_top: 16
    readonly property real desk_hint_card_height: 48
    readonly property real desk_hint_radius: 12
    readonly property real desk_hint_left: 16
    readonly property real desk_hint_right: 8
    readonly property real desk_hint_spacing: 12
    readonly property real desk_hint_button_y: 8
    readonly property real desk_hint_button_height: 32
    readonly property real desk_hint_button_radius: 16
    readonly property real desk_hint_button_padding: 14
    readonly property real desk_section_header: 44
    readonly property real desk_section_bottom: 18
    readonly property real desk_caller_height: 34
    readonly property real desk_caller_spacing: 14
    readonly property real desk_position_width: 14
    readonly property real desk_take_width: 58
    readonly property real desk_take_height: 26
    readonly property real desk_take_y: 4
    readonly property real desk_take_radius: 13
    readonly property real desk_recent_height: 36
    readonly property real desk_recent_spacing: 12
    readonly property real desk_arrow_size: 14
    readonly property real desk_arrow_y: 11
    readonly property real desk_time_min: 64
    readonly property real desk_call_back_size: 30
    readonly property real desk_call_back_y: 3
    readonly property real desk_call_back_radius: 15
    readonly property real desk_call_back_icon: 15
    readonly property real desk_shift_height: 26
    readonly property real station_side: 40
    readonly property real station_end: 40
    readonly property real station_title_gap: 6
    readonly property real station_notice_gap: 8
    readonly property real station_card_gap: 30
    readonly property real station_card_height: 120
    readonly property real station_card_radius: 14
    readonly property real station_card_padding: 20
    readonly property real station_card_spacing: 8
    readonly property real station_links_gap: 26
    readonly property real station_link_spacing: 24

    // --- call and in-call screens ---

    // --- pairing and dial pad screens ---
}
