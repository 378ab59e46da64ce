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
    // A shortened text keeps at least this much of itself; the whole shows after this long.
    readonly property real desk_elided_least: 80
    readonly property int desk_tooltip_delay: 500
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
    // On a screen too low for the in-call column, its paddings give way first (down to their
    // least), then the spacing between its rows (down to its least), then the keypad's keys.
    readonly property real in_call_padding_least: 12
    readonly property real in_call_spacing_least: 6
    readonly property real call_avatar_box: 300
    // The least the avatar box shrinks to on a screen too low for the whole column.
    readonly property real call_avatar_least: 150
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
    readonly property real in_call_key_least: 44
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
    // Colours
    readonly property color pairing_background: "#111214"
    readonly property color pairing_title: "#f3f4f6"
    readonly property color pairing_explanation: "#9ca1aa"
    readonly property color pairing_error: "#f87171"
    readonly property color pairing_note: "#565b63"
    readonly property color pairing_host: "#45494f"
    readonly property color pairing_button: "#0ea371"
    readonly property color pairing_button_hover: "#10b981"
    readonly property color pairing_button_busy: "#5510b981"    // alpha 0x55
    readonly property color pairing_button_text: "#ffffff"
    readonly property color pairing_field_disabled_text: "#6f7590"
    readonly property color pairing_field_disabled_base: "#171923"
    readonly property color pairing_clear_icon: "#8b93b0"
    readonly property color pairing_clear_icon_hover: "#e6e8ef"
    readonly property color dial_background: "#111214"
    readonly property color dial_link: "#a7abb3"
    readonly property color dial_line: "#8a8f98"
    readonly property color dial_link_hover: "#f3f4f6"
    readonly property color dial_placeholder: "#565b63"
    readonly property color dial_number: "#f3f4f6"
    readonly property color dial_notice: "#f87171"
    readonly property color dial_key_face: "#0cffffff"          // alpha 0x0c
    readonly property color dial_key_face_hover: "#17ffffff"    // alpha 0x17
    readonly property color dial_key_face_pressed: "#26ffffff"  // alpha 0x26
    readonly property color dial_key_label: "#f3f4f6"
    readonly property color dial_key_letters: "#6f747d"
    readonly property color dial_result_hover: "#0dffffff"      // alpha 0x0d
    readonly property color dial_result_title: "#e8e9ec"
    readonly property color dial_result_detail: "#6f747d"
    readonly property color dial_call: "#10b981"
    // Type sizes (logical pixels)
    readonly property real pairing_title_size: 26
    readonly property real pairing_explanation_size: 14
    readonly property real pairing_code_size: 26
    readonly property real pairing_error_size: 13
    readonly property real pairing_button_size: 15
    readonly property real pairing_note_size: 12
    readonly property real pairing_host_size: 11
    readonly property real dial_link_size: 14
    readonly property real dial_line_size: 13
    readonly property real dial_placeholder_size: 22
    readonly property real dial_number_size: 32
    readonly property real dial_notice_size: 12.5
    readonly property real dial_key_size: 28
    readonly property real dial_erase_size: 22
    readonly property real dial_letters_size: 9
    readonly property real dial_letters_spacing: 1.5
    readonly property real dial_result_title_size: 14
    readonly property real dial_result_detail_size: 12.5
    // Spacings and sizes
    readonly property real pairing_padding: 40
    readonly property real pairing_logo: 72
    readonly property real pairing_gap_logo: 26
    readonly property real pairing_gap_title: 10
    readonly property real pairing_gap_explanation: 30
    readonly property real pairing_gap_field: 14
    readonly property real pairing_gap_error: 16
    readonly property real pairing_gap_button: 34
    readonly property real pairing_gap_note: 6
    readonly property real pairing_field_width: 220
    readonly property real pairing_field_height: 54
    readonly property real pairing_button_height: 46
    readonly property real pairing_clear_button: 28
    readonly property real pairing_clear_icon_size: 16
    readonly property real dial_padding_top: 18
    readonly property real dial_padding_bottom: 24
    readonly property real dial_padding_side: 28
    readonly property real dial_bar_height: 32
    readonly property real dial_gap: 28
    readonly property real dial_number_height: 48
    readonly property real dial_notice_height: 20
    readonly property real dial_results_height: 176
    readonly property real dial_result_height: 44
    readonly property real dial_result_radius: 10
    readonly property real dial_result_padding: 10
    readonly property real dial_result_spacing: 12
    readonly property real dial_result_icon: 14
    readonly property real dial_key: 72
    readonly property real dial_key_spacing: 22
    readonly property real dial_key_row_gap: 14
    readonly property real dial_call_area: 114
    readonly property real dial_call_button: 72
    readonly property real dial_call_top: 6
}
