import QtQuick
import QtQuick.Controls.Basic
import Talvenne.Ui

// The agent's home screen: header with status, date, greeting, today's figures, the hint card,
// a scrolling list of queue cards and recent calls, the shift row and the footer links. It shows
// the window's properties and rows and raises the window's callbacks; it decides only colours,
// the day icon, which parts exist and the layout.
ScreenBase {
    id: desk
    objectName: "DeskScreen"

    readonly property real inner_width: width - 2 * Theme.desk_side

    readonly property color status_color: {
        if (!main_window.desk.connected) return Theme.desk_status_offline
        switch (main_window.desk.agent_status) {
        case "OFFLINE": return Theme.desk_status_offline
        case "AVAILABLE": return Theme.desk_status_available
        case "BUSY":
        case "RINGING": return Theme.desk_status_busy
        default: return Theme.desk_status_other
        }
    }
    readonly property bool evening: main_window.desk.day_period === "evening"
    readonly property color day_icon_color: evening ? Theme.desk_moon
                                          : main_window.desk.day_period === "afternoon" ? Theme.desk_sun_afternoon
                                          : Theme.desk_sun_morning

    // Every cell of the main column but the scroll area, which takes what is left (at least 50).
    readonly property real fixed_height: Theme.desk_top + Theme.desk_header_height + Theme.desk_header_gap
                                         + date.height + Theme.desk_date_gap + greeting_row.height
                                         + Theme.desk_greeting_gap + summary.height + hint.height
                                         + Theme.desk_list_gap + end_shift.height + Theme.desk_footer_height
                                         + Theme.desk_bottom

    // Whole pixels: the window's size limits are.
    minimum_height: Math.ceil(fixed_height + Theme.desk_list_min)
    minimum_width: Math.ceil(2 * Theme.desk_side + Math.max(top_row.minimum_width, date.minimum_width,
                                                  greeting_row.minimum_width, summary.minimum_width,
                                                  hint.item ? hint.item.minimum_width : 0, Theme.desk_list_min,
                                                  end_shift.item ? end_shift.item.minimum_width : 0,
                                                  footer.minimum_width))

    // The background below fills the screen.
    opaque: true

    Rectangle {
        objectName: "DeskBackground"
        anchors.fill: parent
        color: Theme.desk_background
    }

    Column {
        id: column
        objectName: "DeskColumn"
        x: Theme.desk_side
        y: Theme.desk_top
        width: desk.inner_width

        Item {
            id: top_row
            objectName: "DeskTopRow"
            readonly property real pill_width: new_call.item ? new_call.item.width : 0
            readonly property real group_width: Theme.desk_dot_size + Theme.desk_dot_gap + status_label.implicitWidth
            readonly property real controls_width: pill_width + Theme.desk_status_gap + group_width
            readonly property real minimum_width: business.implicitWidth + controls_width
            readonly property real gap: Math.max(0, width - business.width - controls_width)
            width: column.width
            height: Theme.desk_header_height

            ElidedDeskText {
                id: business
                objectName: "DeskBusinessName"
                width: Math.max(0, Math.min(implicitWidth, top_row.width - top_row.controls_width))
                height: top_row.height
                verticalAlignment: Text.AlignVCenter
                size: Theme.desk_size_body
                font.weight: Theme.desk_weight_strong
                color: Theme.desk_text_bright
                text: desk.main_window.desk.business_name
            }

            Loader {
                id: new_call
                x: business.width + top_row.gap
                active: desk.main_window.desk.can_dial
                sourceComponent: NewCallButton {
                    onClicked: desk.main_window?.new_call()
                }
            }

            Item {
                objectName: "DeskStatusGroup"
                x: business.width + top_row.gap + top_row.pill_width + Theme.desk_status_gap
                width: top_row.group_width
                height: top_row.height

                Rectangle {
                    objectName: "DeskStatusDot"
                    y: Theme.desk_dot_y
                    width: Theme.desk_dot_size
                    height: Theme.desk_dot_size
                    radius: Theme.desk_dot_size / 2
                    color: desk.status_color
                }

                DeskText {
                    id: status_label
                    objectName: "DeskStatusLabel"
                    x: Theme.desk_dot_size + Theme.desk_dot_gap
                    height: parent.height
                    verticalAlignment: Text.AlignVCenter
                    size: Theme.desk_size_body
                    color: Theme.desk_text_soft
                    text: desk.main_window.desk.status_label
                }
            }
        }

        Item { width: column.width; height: Theme.desk_header_gap }

        DeskText {
            id: date
            objectName: "DeskDateLine"
            width: column.width
            size: Theme.desk_size_small
            color: Theme.desk_text_dim
            text: desk.main_window.desk.date_text
        }

        Item { width: column.width; height: Theme.desk_date_gap }

        Item {
            id: greeting_row
            objectName: "DeskGreetingRow"
            readonly property real minimum_width: Theme.desk_icon_size + Theme.desk_icon_gap + greeting.minimum_width
            width: column.width
            height: Math.max(Theme.desk_icon_size, greeting.implicitHeight)

            IconImage {
                objectName: "DeskDayIcon"
                y: (greeting_row.height - height) / 2
                width: Theme.desk_icon_size
                height: Theme.desk_icon_size
                path: desk.evening ? Icons.moon : Icons.sun
                fill: desk.day_icon_color
            }

            DeskWrappedText {
                id: greeting
                objectName: "DeskGreeting"
                x: Theme.desk_icon_size + Theme.desk_icon_gap
                width: greeting_row.width - x
                height: greeting_row.height
                size: Theme.desk_size_greeting
                font.weight: Theme.desk_weight_strong
                color: Theme.desk_text_strong
                text: desk.main_window.desk.greeting
            }
        }

        Item { width: column.width; height: Theme.desk_greeting_gap }

        DeskWrappedText {
            id: summary
            objectName: "DeskTodaySummary"
            width: column.width
            size: Theme.desk_size_summary
            color: Theme.desk_text_body
            text: desk.main_window.desk.today_summary
        }

        Loader {
            id: hint
            width: column.width
            height: item ? item.implicitHeight : 0
            active: desk.main_window.desk.status_hint !== ""
            sourceComponent: StatusHintCard {
                hint: desk.main_window.desk.status_hint
                action: desk.main_window.desk.status_action
                onClicked: desk.main_window?.set_available()
            }
        }

        Item { width: column.width; height: Theme.desk_list_gap }

        DeskList {
            objectName: "DeskScrollArea"
            width: Math.max(column.width, Theme.desk_list_min)
            height: Math.max(Theme.desk_list_min, desk.height - desk.fixed_height)
            departments: desk.main_window.desk.departments
            recent_calls: desk.main_window.desk.recent_calls
            allow_call_back: desk.main_window.desk.allow_call_back
            onTake: call_id => desk.main_window?.take_caller(call_id)
            onCall_back: call_id => desk.main_window?.call_back(call_id)
        }

        Loader {
            id: end_shift
            width: column.width
            height: item ? item.implicitHeight : 0
            active: desk.main_window.desk.station_mode
            sourceComponent: EndShiftButton {
                shift_line: desk.main_window.desk.shift_line
                onClicked: desk.main_window?.end_shift()
            }
        }

        Item {
            id: footer
            objectName: "DeskFooterRow"
            readonly property real banner_width: banner.item ? banner.item.width : 0
            readonly property real minimum_width: banner_width + sign_out.implicitWidth + Theme.desk_link_gap
                                                  + quit.implicitWidth
            width: column.width
            height: Theme.desk_footer_height

            Loader {
                id: banner
                active: !desk.main_window.desk.connected
                sourceComponent: ReconnectingBanner {}
            }

            LinkText {
                id: sign_out
                objectName: "SignOutLink"
                x: footer.banner_width + Math.max(0, footer.width - footer.minimum_width)
                height: footer.height
                font_size: Theme.desk_size_link
                text: "Sign out"
                onClicked: desk.main_window?.sign_out()
            }

            LinkText {
                id: quit
                objectName: "QuitLink"
                x: sign_out.x + sign_out.width + Theme.desk_link_gap
                height: footer.height
                font_size: Theme.desk_size_link
                text: "Quit Talvenne"
                onClicked: desk.main_window?.quit()
            }
        }
    }
}
