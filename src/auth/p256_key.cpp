// The device key's arithmetic on Botan: P-256 ECDSA, the system's generator, wiping.
#include <botan/bigint.h>
#include <botan/ec_group.h>
#include <botan/ecdsa.h>
#include <botan/mem_ops.h>
#include <botan/pubkey.h>
#include <botan/system_rng.h>

#include "auth/device_key.h"

namespace talvenne::auth {
namespace {

// Built at the first use and shared afterwards, so the curve's parameters are set up once.
const Botan::EC_Group& p256() {
  static const Botan::EC_Group group("secp256r1");
  return group;
}

class BotanKey final : public P256Key {
 public:
  // encode_1363 pads with leading zeros, so a coordinate with a short value still fills its 32
  // bytes.
  explicit BotanKey(Botan::ECDSA_PrivateKey key) : key_(std::move(key)) {
    const auto& point = key_.public_point();
    Botan::BigInt::encode_1363(x.data(), 32, point.get_affine_x());
    Botan::BigInt::encode_1363(y.data(), 32, point.get_affine_y());
  }

  std::array<std::uint8_t, 64> sign(std::string_view message) const override {
    // Botan's ECDSA takes its nonce from RFC 6979; the generator only blinds the arithmetic.
    Botan::System_RNG rng;
    // IEEE_1363 gives r and s at fixed width, 64 bytes together, where the DER form would vary in
    // length.
    Botan::PK_Signer signer(key_, rng, "EMSA1(SHA-256)", Botan::IEEE_1363);
    auto signature = signer.sign_message(reinterpret_cast<const std::uint8_t*>(message.data()), message.size(), rng);
    std::array<std::uint8_t, 64> out{};
    std::copy_n(signature.begin(), std::min<std::size_t>(signature.size(), out.size()), out.begin());
    return out;
  }

  std::string key_text() const override {
    // Fixed at 32 bytes, leading zeros kept, so the text has 43 characters: 256 bits are 42
    // sextets and 4 bits over. The secure_vector clears its copy when freed.
    Botan::secure_vector<std::uint8_t> secret = Botan::BigInt::encode_1363(key_.private_value(), 32);
    return base64url_encode(secret);
  }

 private:
  // Botan keeps the scalar in memory it wipes when freed.
  Botan::ECDSA_PrivateKey key_;
};

}  // namespace

// Reads the secret as a big-endian number, so a shorter input means the same as one padded with
// leading zeros. A scalar of zero, or one not below the group order, is refused before Botan
// derives the public point.
Result<std::unique_ptr<P256Key>> p256_key(std::span<const std::uint8_t> secret) {
  Botan::BigInt d = Botan::BigInt::decode(secret.data(), secret.size());
  if (d.is_zero() || d >= p256().get_order()) return damaged_key_error();
  try {
    Botan::System_RNG rng;
    return std::unique_ptr<P256Key>(std::make_unique<BotanKey>(Botan::ECDSA_PrivateKey(rng, p256(), d)));
  } catch (const std::exception&) {
    return damaged_key_error();
  }
}

bool os_random_bytes(std::span<std::uint8_t> out) {
  try {
    Botan::system_rng().randomize(out.data(), out.size());
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Unlike a plain memset, this is not dropped by the optimizer when the buffer is not read again.
void wipe_secret(std::span<std::uint8_t> bytes) { Botan::secure_scrub_memory(bytes.data(), bytes.size()); }

}  // namespace talvenne::auth
