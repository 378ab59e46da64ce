// The program's device-key arithmetic (Botan): in its late parts.
#include "auth/device_key.h"
#include "platform/late_parts.h"

namespace talvenne::auth {

// The part is looked up by name at the first call and kept for later ones. The string must match
// the name the part is registered under; decltype keeps the pointer's type equal to this
// declaration.
Result<std::unique_ptr<P256Key>> p256_key(std::span<const std::uint8_t> secret) {
  static const auto part = platform::late_function<decltype(&p256_key)>("p256_key");
  return part(secret);
}

bool os_random_bytes(std::span<std::uint8_t> out) {
  static const auto part = platform::late_function<decltype(&os_random_bytes)>("os_random_bytes");
  return part(out);
}

void wipe_secret(std::span<std::uint8_t> bytes) {
  static const auto part = platform::late_function<decltype(&wipe_secret)>("wipe_secret");
  part(bytes);
}

}  // namespace talvenne::auth
