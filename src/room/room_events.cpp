#include "room/room_events.h"

#include <boost/asio/deferred.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/redirect_error.hpp>

#include <mutex>

namespace talvenne::room {

namespace asio = boost::asio;

struct RoomEvents::State {
  explicit State(asio::any_io_executor owner) : wakeup(owner) {}
  std::mutex mutex;
  std::deque<RoomEvent> queue;
  bool ended = false;
  bool dropped = false;
  // Cancelled to wake the reader; it runs on the owner's executor.
  asio::steady_timer wakeup;
};

RoomEvents::RoomEvents(std::shared_ptr<State> state) : state_(std::move(state)) {}
RoomEvents::~RoomEvents() { close(); }

asio::awaitable<std::optional<RoomEvent>> RoomEvents::next() {
  // The stream object may be gone by the time a waiting reader wakes; the state is not.
  auto state = state_;
  for (;;) {
    {
      std::lock_guard lock(state->mutex);
      if (!state->queue.empty()) {
        RoomEvent event = std::move(state->queue.front());
        state->queue.pop_front();
        co_return event;
      }
      if (state->ended || state->dropped) co_return std::nullopt;
      state->wakeup.expires_at(asio::steady_timer::time_point::max());
    }
    boost::system::error_code ec;
    co_await state->wakeup.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
}

namespace {
// The timer belongs to the owner's executor, so it is only touched there.
void wake(const std::shared_ptr<RoomEvents::State>& state) {
  asio::post(state->wakeup.get_executor(), [state] { state->wakeup.cancel(); });
}
}  // namespace

void RoomEvents::close() {
  {
    std::lock_guard lock(state_->mutex);
    state_->dropped = true;
    state_->queue.clear();
  }
  wake(state_);
}

EventSink::EventSink(asio::any_io_executor owner) : state_(std::make_shared<RoomEvents::State>(owner)) {}

void EventSink::push(RoomEvent event) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->ended || state_->dropped) return;
    state_->queue.push_back(std::move(event));
  }
  wake(state_);
}

void EventSink::end() {
  {
    std::lock_guard lock(state_->mutex);
    state_->ended = true;
  }
  wake(state_);
}

std::unique_ptr<RoomEvents> EventSink::take_stream() { return std::make_unique<RoomEvents>(state_); }

}  // namespace talvenne::room
