#include "auth/device_key.h"

#include <botan/bigint.h>
#include <botan/ec_group.h>
#include <botan/ecdsa.h>
#include <botan/mem_ops.h>
#include <botan/pubkey.h>
#include <botan/system_rng.h>

namespace talvenne::auth {
namespace {

const Botan::EC_Group& p256() {
  static const Botan::EC_Group group("secp256r1");
  return group;
}

// Most draws give a valid scalar; a few more cover the rare ones that do not.
constexpr int max_draws = 8;

}  // namespace

struct DeviceKey::Impl {
  Botan::ECDSA_PrivateKey key;
  std::array<std::uint8_t, 32> x{};
  std::array<std::uint8_t, 32> y{};
};

DeviceKey::DeviceKey(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DeviceKey::DeviceKey(DeviceKey&&) noexcept = default;
DeviceKey& DeviceKey::operator=(DeviceKey&&) noexcept = default;
DeviceKey::~DeviceKey() = default;  // Botan keeps the scalar in memory it wipes when freed.

bool os_random_bytes(std::span<std::uint8_t> out) {
  try {
    Botan::system_rng().randomize(out.data(), out.size());
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

Result<DeviceKey> DeviceKey::from_secret(std::span<const std::uint8_t> secret) {
  Botan::BigInt d = Botan::BigInt::decode(secret.data(), secret.size());
  if (d.is_zero() || d >= p256().get_order()) return damaged_key_error();
  try {
    Botan::System_RNG rng;
    auto impl = std::make_unique<Impl>(Impl{Botan::ECDSA_PrivateKey(rng, p256(), d), {}, {}});
    const auto& point = impl->key.public_point();
    Botan::BigInt::encode_1363(impl->x.data(), 32, point.get_affine_x());
    Botan::BigInt::encode_1363(impl->y.data(), 32, point.get_affine_y());
    return DeviceKey(std::move(impl));
  } catch (const std::exception&) {
    return damaged_key_error();
  }
}

const std::array<std::uint8_t, 32>& DeviceKey::public_x() const { return impl_->x; }
const std::array<std::uint8_t, 32>& DeviceKey::public_y() const { return impl_->y; }

std::array<std::uint8_t, 64> DeviceKey::sign(std::string_view message) const {
  // Botan's ECDSA takes its nonce from RFC 6979; the generator only blinds the arithmetic.
  Botan::System_RNG rng;
  Botan::PK_Signer signer(impl_->key, rng, "EMSA1(SHA-256)", Botan::IEEE_1363);
  auto signature = signer.sign_message(reinterpret_cast<const std::uint8_t*>(message.data()), message.size(), rng);
  std::array<std::uint8_t, 64> out{};
  std::copy_n(signature.begin(), std::min<std::size_t>(signature.size(), out.size()), out.begin());
  return out;
}

std::string DeviceKey::key_text() const {
  Botan::secure_vector<std::uint8_t> secret = Botan::BigInt::encode_1363(impl_->key.private_value(), 32);
  return base64url_encode(secret);
}

Result<DeviceKey> make_device_key() {
  std::array<std::uint8_t, 32> bytes{};
  for (int draw = 0; draw < max_draws; ++draw) {
    if (!os_random_bytes(bytes)) {
      Botan::secure_scrub_memory(bytes.data(), bytes.size());
      return no_random_numbers_error();
    }
    auto key = DeviceKey::from_secret(bytes);
    Botan::secure_scrub_memory(bytes.data(), bytes.size());
    if (key) return key;
  }
  return error_from_static_text("could not make a device key");
}

Result<DeviceKey> decode_device_key(const engine::Credentials& credentials) {
  auto bytes = base64url_decode(credentials.key);
  if (!bytes) return std::move(bytes).error();
  Botan::secure_vector<std::uint8_t> secret(bytes->begin(), bytes->end());
  Botan::secure_scrub_memory(bytes->data(), bytes->size());
  // 24 to 31 bytes are a shorter big-endian number; anything else is no key of ours.
  if (secret.size() < 24 || secret.size() > 32) return damaged_key_error();
  return DeviceKey::from_secret(secret);
}

std::string_view default_credentials_kind() { return "PERSONAL"; }

}  // namespace talvenne::auth
