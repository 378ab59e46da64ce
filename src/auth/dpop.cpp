/*
 * Builds a signed proof, in the compact JWT form, that the sender holds the device key. The outer
 * function supplies what varies, a random id and the current time, and the inner one assembles and
 * signs the text, so fixed inputs can be used to check it.
 */
#include "auth/dpop.h"

#include <chrono>

#include <nlohmann/json.hpp>

#include "records/records.h"

namespace talvenne::auth {
namespace {

std::string base64url_text(std::string_view text) {
  return base64url_encode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace

std::string dpop_proof_from_parts(const DeviceKey& key, std::string_view method, std::string_view url,
                                  std::int64_t issued_at, const std::array<std::uint8_t, 16>& id) {
  // The public point travels in the header, so the signature can be checked from the proof alone.
  const nlohmann::json header = {
      {"alg", "ES256"},
      {"jwk",
       {{"crv", "P-256"},
        {"kty", "EC"},
        {"x", base64url_encode(key.public_x())},
        {"y", base64url_encode(key.public_y())}}},
      {"typ", "dpop+jwt"},
  };
  const nlohmann::json payload = {
      {"htm", std::string(method)},
      {"htu", std::string(url)},
      {"iat", issued_at},
      {"jti", base64url_encode(id)},
  };
  // The signature covers these exact characters, so the text must not be serialized again after
  // signing.
  std::string signing_input =
      base64url_text(records::compact_json(header)) + "." + base64url_text(records::compact_json(payload));
  const auto signature = key.sign(signing_input);
  return signing_input + "." + base64url_encode(signature);
}

Result<std::string> build_dpop_proof(const DeviceKey& key, std::string_view method, std::string_view url) {
  std::array<std::uint8_t, 16> id{};
  if (!os_random_bytes(id)) return no_random_numbers_error();
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  // Tested before the cast to seconds, which rounds toward zero and would turn half a second
  // before 1970 into 0.
  if (since_epoch.count() < 0) return error_from_clock_error("the system clock is before 1970-01-01");
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  std::string proof = dpop_proof_from_parts(key, method, url, seconds, id);
  wipe_secret(id);
  return proof;
}

}  // namespace talvenne::auth
