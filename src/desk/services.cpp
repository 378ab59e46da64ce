// The real services of a desk run.
#include "desk/desk.h"
#include "desk/window_port.h"

namespace talvenne::desk {

// Builds the bundle of services one desk run works with, all on the same clock.
DeskServices desk_services(std::shared_ptr<engine::EngineClient> client, std::shared_ptr<WindowPort> window,
                           boost::asio::any_io_executor owner, std::shared_ptr<Clock> clock) {
  DeskServices services;
  services.engine = make_engine_port(std::move(client));
  services.window = std::move(window);
  services.rooms = make_room_joiner(std::move(owner), clock);
  services.local_clock = local_clock_from(clock);
  // Moved last: the rooms and the local clock above take copies, and an earlier move would leave
  // them a null pointer.
  services.clock = std::move(clock);
  return services;
}

}  // namespace talvenne::desk
