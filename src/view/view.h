// The view: what the agent sees, composed off the UI thread and carried to the window.
//
//   formats.h         phone numbers, event times, durations, call parties, typed-text filters
//   words.h           day names, day periods and salutations, status words; HeaderDay
//   rows.h            the list rows made from the engine's records
//   desk_header.h     the desk header's texts and rows from a desk view
//   notes.h           the desk's notes and the signed-out notice
//   posts.h           the posts to the window; build_desk_header; show_main_window
//   window_showing.h  showing a toolkit window from hidden or minimised
//   tray_status.h     the tray's label and colour, and the board the tray shows them from
//   local_clock.h     the clock and time zone the texts are made with
//   post_to_ui.h      the hop onto the UI thread (library talvenne_ui_thread)
// The tray's icon and menu (UI thread only) are src/tray.
#pragma once

#include "view/desk_header.h"
#include "view/formats.h"
#include "view/local_clock.h"
#include "view/notes.h"
#include "view/posts.h"
#include "view/rows.h"
#include "view/tray_status.h"
#include "view/window_showing.h"
#include "view/words.h"
