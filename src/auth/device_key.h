// The computer's own P-256 key, its text form in the vault, and the name it pairs under.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "records/records.h"

namespace talvenne::auth {

// The key's arithmetic (Botan) behind a DeviceKey.
class P256Key {
 public:
  virtual ~P256Key() = default;
  virtual std::array<std::uint8_t, 64> sign(std::string_view message) const = 0;
  virtual std::string key_text() const = 0;
  // The affine coordinates of the public point.
  std::array<std::uint8_t, 32> x{};
  std::array<std::uint8_t, 32> y{};
};

// A P-256 signing key. The secret lives only as long as this object; it is wiped on destruction.
class DeviceKey {
 public:
  DeviceKey(DeviceKey&&) noexcept;
  DeviceKey& operator=(DeviceKey&&) noexcept;
  ~DeviceKey();

  // From 32 big-endian bytes of the secret scalar; fails unless 1 <= d < n.
  static Result<DeviceKey> from_secret(std::span<const std::uint8_t> secret);

  // The affine coordinates of the public point, 32 bytes big-endian each.
  const std::array<std::uint8_t, 32>& public_x() const;
  const std::array<std::uint8_t, 32>& public_y() const;
  // ECDSA P-256 over SHA-256 of the message, RFC 6979 nonce; r then s, 32 bytes each.
  std::array<std::uint8_t, 64> sign(std::string_view message) const;
  // The text kept in Credentials.key (43 characters of base64url).
  std::string key_text() const;

 private:
  explicit DeviceKey(std::unique_ptr<P256Key> key);
  std::unique_ptr<P256Key> key_;
};

// A new key from the operating system's random generator.
Result<DeviceKey> make_device_key();
// The key kept in credentials.key.
Result<DeviceKey> decode_device_key(const records::Credentials& credentials);

std::string base64url_encode(std::span<const std::uint8_t> bytes);
// Strict: only the 64 characters of the alphabet; fails with "bad base64".
Result<std::vector<std::uint8_t>> base64url_decode(std::string_view text);

// Fills the buffer from the operating system's generator; false when it fails.
bool os_random_bytes(std::span<std::uint8_t> out);

// "Talvenne on {computer name}".
std::string device_display_name();
// The kind a record without one takes.
std::string_view default_credentials_kind();

// The arithmetic itself: a key from its secret scalar (fails unless 1 <= d < n), the system's
// generator, and the wiping of a secret's bytes.
Result<std::unique_ptr<P256Key>> p256_key(std::span<const std::uint8_t> secret);
void wipe_secret(std::span<std::uint8_t> bytes);

}  // namespace talvenne::auth
