// Proofs of possession of the device key (DPoP) for the pairing and token requests.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "auth/device_key.h"
#include "base/result.h"

namespace talvenne::auth {

// A proof for this method and URL, with the current time and 16 fresh random bytes as its id.
Result<std::string> build_dpop_proof(const DeviceKey& key, std::string_view method, std::string_view url);

// The same proof from a given time and id; the deterministic core of build_dpop_proof.
std::string dpop_proof_from_parts(const DeviceKey& key, std::string_view method, std::string_view url,
                                  std::int64_t issued_at, const std::array<std::uint8_t, 16>& id);

}  // namespace talvenne::auth
