// The desk's engine requests through the authorised engine client. Each is a coroutine of its
// own, so the texts it was given live as long as the request.
#include "desk/ports.h"
#include "engine/engine_client.h"
#include "http/paths.h"

namespace talvenne::desk {
namespace {

// Hands each desk request to the engine client's own functions and passes their answer or error
// back unchanged. All requests share one client, which the port's shared pointer keeps alive. A
// request starts only when its task is awaited, and its coroutine holds its own strings but merely
// a bare pointer to this port, so the caller must keep the port until the await ends.
class ClientPort final : public EnginePort {
 public:
  explicit ClientPort(std::shared_ptr<engine::EngineClient> client) : client_(std::move(client)) {}

  std::string device_id() const override { return client_->device_id(); }
  Task<records::RoomToken> lobby_token() override {
    co_return co_await engine::request_room_token(*client_, "/v1/agent/lobby-token");
  }
  Task<records::RoomToken> call_grant(std::string call_id, std::string action) override {
    // The id and action go to call_path as separate texts, so no path is put together by hand
    // here.
    co_return co_await engine::request_room_token(*client_, http::call_path(call_id, action));
  }
  Task<void> call_action(std::string call_id, std::string action) override {
    co_return co_await engine::call_action(*client_, call_id, action);
  }
  Task<void> decline(std::string call_id, std::string reason) override {
    co_return co_await engine::decline_call(*client_, call_id, reason);
  }
  Task<void> set_available() override { co_return co_await engine::set_available(*client_); }
  Task<void> end_shift() override { co_return co_await engine::end_shift(*client_); }
  Task<void> forget_device() override { co_return co_await engine::forget_device(*client_); }
  Task<void> dial(std::string line_id, std::string to) override {
    co_return co_await engine::dial_number(*client_, line_id, to);
  }
  Task<records::DeskView> desk_view() override { co_return co_await engine::get_desk_view(*client_); }
  // Three outcomes to tell apart: an error, no list at all, and a list that may itself be empty.
  Task<std::optional<std::vector<records::Found>>> search(std::string text) override {
    co_return co_await engine::search_directory(*client_, text);
  }

 private:
  std::shared_ptr<engine::EngineClient> client_;
};

}  // namespace

std::shared_ptr<EnginePort> make_engine_port(std::shared_ptr<engine::EngineClient> client) {
  return std::make_shared<ClientPort>(std::move(client));
}

}  // namespace talvenne::desk
