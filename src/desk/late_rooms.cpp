// The program's room client (GStreamer): in its late parts.
#include "desk/ports.h"
#include "platform/late_parts.h"

namespace talvenne::desk {

std::shared_ptr<RoomJoiner> make_room_joiner(boost::asio::any_io_executor owner, std::shared_ptr<Clock> clock) {
  static const auto part = platform::late_function<decltype(&make_room_joiner)>("make_room_joiner");
  return part(std::move(owner), std::move(clock));
}

}  // namespace talvenne::desk
