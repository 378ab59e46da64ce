import QtQuick
import Talvenne.Ui

// What a shared computer shows while nobody is on shift: the business and the station's name,
// how to start a shift for this computer, and the Sign out and Quit links. The column is
// centred between 40 px margins; the card keeps 120 px whatever its sentence needs.
ScreenBase {
    id: station
    objectName: "StationScreen"

    readonly property real inner_width: width - 2 * Theme.station_side
    readonly property real block_height: business.height + Theme.station_title_gap + title.height
                                         + Theme.station_notice_gap + notice.height + Theme.station_card_gap
                                         + Theme.station_card_height + Theme.station_links_gap + links.height

    // Whole pixels: the window's size limits are.
    minimum_width: Math.ceil(2 * Theme.station_side
                   + Math.max(business.minimum_width, title.minimum_width, notice.minimum_width,
                              2 * Theme.station_card_padding + Math.max(card_title.minimum_width, sentence.minimum_width),
                              links.minimum_width))
    minimum_height: Math.ceil(2 * Theme.station_end + block_height)

    Rectangle {
        objectName: "StationBackground"
        anchors.fill: parent
        color: Theme.desk_background
    }

    Column {
        id: column
        objectName: "StationColumn"
        x: Theme.station_side
        y: Theme.station_end + Math.max(0, (station.height - 2 * Theme.station_end - station.block_height) / 2)
        width: station.inner_width

        DeskText {
            id: business
            objectName: "StationBusinessLine"
            width: column.width
            horizontalAlignment: Text.AlignHCenter
            size: Theme.desk_size_body
            color: Theme.desk_text_muted
            text: station.main_window.desk.business_name
        }

        Item { width: column.width; height: Theme.station_title_gap }

        DeskText {
            id: title
            objectName: "StationName"
            width: column.width
            horizontalAlignment: Text.AlignHCenter
            size: Theme.desk_size_station_title
            font.weight: Theme.desk_weight_strong
            color: Theme.desk_text_strong
            text: station.main_window.desk.station_name
        }

        Item { width: column.width; height: Theme.station_notice_gap }

        DeskWrappedText {
            id: notice
            objectName: "StationNotice"
            width: column.width
            horizontalAlignment: Text.AlignHCenter
            size: Theme.desk_size_notice
            color: Theme.desk_text_body
            text: "Nobody is on shift. This computer rings for no one until someone starts a shift."
        }

        Item { width: column.width; height: Theme.station_card_gap }

        Rectangle {
            id: card
            objectName: "StationCard"
            width: column.width
            height: Theme.station_card_height
            radius: Theme.station_card_radius
            color: Theme.station_card_fill
            border.width: 1
            border.color: Theme.station_card_border

            Column {
                readonly property real inner_height: card.height - 2 * Theme.station_card_padding
                x: Theme.station_card_padding
                y: Theme.station_card_padding + Math.max(0, (inner_height - implicitHeight) / 2)
                width: card.width - 2 * Theme.station_card_padding
                spacing: Theme.station_card_spacing

                DeskText {
                    id: card_title
                    objectName: "StationCardTitle"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    size: Theme.desk_size_station_card_title
                    font.weight: Theme.desk_weight_strong
                    color: Theme.desk_text_heading
                    text: "Start your shift from your dashboard"
                }

                DeskWrappedText {
                    id: sentence
                    objectName: "StationSentence"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    size: Theme.desk_size_body
                    color: Theme.desk_text_body
                    text: "Sign in, open Shared computers and choose Start my shift on "
                          + station.main_window.desk.station_name + ". This screen switches by itself."
                }
            }
        }

        Item { width: column.width; height: Theme.station_links_gap }

        Item {
            id: links
            objectName: "StationLinks"
            readonly property real minimum_width: sign_out.implicitWidth + Theme.station_link_spacing + quit.implicitWidth
            width: column.width
            height: Math.max(sign_out.implicitHeight, quit.implicitHeight)

            LinkText {
                id: sign_out
                objectName: "SignOutLink"
                x: Math.max(0, (links.width - links.minimum_width) / 2)
                height: links.height
                font_size: Theme.desk_size_link
                text: "Sign out"
                onClicked: station.main_window?.sign_out()
            }

            LinkText {
                id: quit
                objectName: "QuitLink"
                x: sign_out.x + sign_out.width + Theme.station_link_spacing
                height: links.height
                font_size: Theme.desk_size_link
                text: "Quit Talvenne"
                onClicked: station.main_window?.quit()
            }
        }
    }
}
