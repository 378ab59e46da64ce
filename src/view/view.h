// The view: what the agent sees, composed off the UI thread and carried to the window. This header
// gathers the module's parts:
//
//   formats.h         phone numbers, event times, durations, call parties, typed-text filters
//   words.h           day and month names, day periods and salutations, status words; HeaderDay
//   text.h            Unicode white space, letters and numbers, the first word of a text
//   rows.h            the list rows made from the engine's records
//   row_entries.h     those rows copied into the entries the window's models hold
//   desk_header.h     the desk header's texts and rows from a desk view
//   notes.h           the desk's notes and the signed-out notice
//   posts.h           the posts to the window (screens, calls, the desk header, pairing), and
//                     show_main_window
//   screen.h          the screens a post shows, as the desk names them
//   window_showing.h  bringing a toolkit window to the front from hidden or minimised
//   tray_status.h     the tray's label and colour, and the board the tray shows them from
//   local_clock.h     the clock and time zone the texts are made with
// The hop onto the UI thread is ui_thread/post_to_ui.h; the desk builds its header from its own
// state in src/desk; the tray's icon and menu (UI thread only) are src/tray.
#pragma once

#include "view/desk_header.h"
#include "view/formats.h"
#include "view/local_clock.h"
#include "view/notes.h"
#include "view/posts.h"
#include "view/row_entries.h"
#include "view/rows.h"
#include "view/screen.h"
#include "view/text.h"
#include "view/tray_status.h"
#include "view/window_showing.h"
#include "view/words.h"
