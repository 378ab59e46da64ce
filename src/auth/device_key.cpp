#include "auth/device_key.h"

namespace talvenne::auth {
namespace {

// Most draws give a valid scalar; a few more cover the rare ones that do not.
constexpr int max_draws = 8;

}  // namespace

DeviceKey::DeviceKey(std::unique_ptr<P256Key> key) : key_(std::move(key)) {}
DeviceKey::DeviceKey(DeviceKey&&) noexcept = default;
DeviceKey& DeviceKey::operator=(DeviceKey&&) noexcept = default;
DeviceKey::~DeviceKey() = default;  // the arithmetic wipes the scalar as it goes

Result<DeviceKey> DeviceKey::from_secret(std::span<const std::uint8_t> secret) {
  auto key = p256_key(secret);
  if (!key) return std::move(key).error();
  return DeviceKey(std::move(*key));
}

const std::array<std::uint8_t, 32>& DeviceKey::public_x() const { return key_->x; }
const std::array<std::uint8_t, 32>& DeviceKey::public_y() const { return key_->y; }
std::array<std::uint8_t, 64> DeviceKey::sign(std::string_view message) const { return key_->sign(message); }
std::string DeviceKey::key_text() const { return key_->key_text(); }

Result<DeviceKey> make_device_key() {
  std::array<std::uint8_t, 32> bytes{};
  for (int draw = 0; draw < max_draws; ++draw) {
    if (!os_random_bytes(bytes)) {
      wipe_secret(bytes);
      return no_random_numbers_error();
    }
    auto key = DeviceKey::from_secret(bytes);
    wipe_secret(bytes);
    if (key) return key;
  }
  return error_from_static_text("could not make a device key");
}

Result<DeviceKey> decode_device_key(const records::Credentials& credentials) {
  auto bytes = base64url_decode(credentials.key);
  if (!bytes) return std::move(bytes).error();
  // 24 to 31 bytes are a shorter big-endian number; anything else is no key of ours.
  auto key = bytes->size() < 24 || bytes->size() > 32 ? Result<DeviceKey>(damaged_key_error())
                                                      : DeviceKey::from_secret(*bytes);
  wipe_secret(*bytes);
  return key;
}

std::string_view default_credentials_kind() { return "PERSONAL"; }

}  // namespace talvenne::auth
