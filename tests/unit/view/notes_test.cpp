// The desk's notes, each kind to its exact text.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "view/notes.h"

namespace talvenne::view::notes {
namespace {

// Texts are compared whole, so a changed blank or comma fails. Where a reason is passed in, it is
// inserted as given, which is why one prefix may appear twice.
TEST(Notes, EachKindReadsExactly) {
  // Empty arguments leave the blanks around them: no changed settings gives two spaces before the
  // version, and an empty reason leaves one at the end. Caller numbers stay ungrouped here, though
  // "+441632960123" has the form that format_phone_number would split. The sign-out notice is a
  // constant and not a function, so it is turned into a string to fit the table.
  const std::pair<std::string, std::string> cases[] = {
      {connected("lobby-dev-1"), "connected (lobby-dev-1)"},
      {disconnected("closed"), "disconnected (closed), retrying"},
      {cant_reach("network: refused"), "can't reach Velmora: network: refused"},
      {desk_view_failed("desk: answer had no data"), "desk: desk: answer had no data"},
      {settings_changed({"privacy", "lines"}, 7), "settings changed: privacy, lines (v7)"},
      {settings_changed({}, 0), "settings changed:  (v0)"},
      {shift_ended(), "the shift on this computer ended"},
      {device_removed(), "this computer was removed on the dashboard"},
      {ring("+441632960123"), "ring +441632960123"},
      {ring_stopped("answered elsewhere"), "ring stopped: answered elsewhere"},
      {ring_stopped(""), "ring stopped: "},
      {declined("WITH_CUSTOMER"), "declined: WITH_CUSTOMER"},
      {calling("Ada Lovelace"), "calling Ada Lovelace"},
      {cant_join_call("room: timed out"), "can't join the call: room: timed out"},
      {in_call_room("call-c-1"), "in call room call-c-1, mic on"},
      {hearing("sip_+441632960123"), "hearing sip_+441632960123"},
      {left("agent-2"), "left: agent-2"},
      {caller_hung_up(), "the caller hung up"},
      {ended_by_other_side(), "call ended by the other side"},
      {call_ended(), "call ended"},
      {hang_up_failed("this computer was signed out"), "hang up: this computer was signed out"},
      {muted_by_server(true), "muted by the server"},
      {muted_by_server(false), "unmuted by the server"},
      {command_failed("http 409: busy"), "error: http 409: busy"},
      {end_the_call_first(), "End the call first"},
      {std::string(signed_out_notice),
       "This computer was signed out. Ask for a new code on your dashboard to connect again."},
  };
  // The notes are already made when the table is built; the loop only compares, and a mismatch
  // prints both texts.
  for (const auto& [made, expected] : cases) EXPECT_EQ(made, expected);
}

}  // namespace
}  // namespace talvenne::view::notes
