/*
 * Checks DPoP proofs in two ways: one built from a fixed key, time and id is compared whole with a
 * known text, and two built from the clock and fresh ids are compared with each other. The helpers
 * split a proof at its dots and decode a part back to JSON text.
 */
#include <gtest/gtest.h>

#include <botan/hex.h>
#include <nlohmann/json.hpp>

#include "auth/dpop.h"

namespace talvenne::auth {
namespace {

DeviceKey rfc_key() {
  return std::move(
      DeviceKey::from_secret(Botan::hex_decode("C9A33FD42F18C48941B41A0696DA0F935378B36705BD3DBEF819BBB771F86744"))
          .value());
}

std::string part(const std::string& proof, int index) {
  std::size_t start = 0;
  for (int i = 0; i < index; ++i) start = proof.find('.', start) + 1;
  // For the last part find() returns npos and substr() stops at the end. An index beyond the last
  // part would wrap to the start, as npos + 1 is 0.
  return proof.substr(start, proof.find('.', start) - start);
}

std::string decode(const std::string& text) {
  auto bytes = base64url_decode(text);
  return {bytes->begin(), bytes->end()};
}

TEST(Dpop, FixedKeyTimeAndIdGiveKnownProof) {
  std::array<std::uint8_t, 16> id{};
  // The bytes 0 to 15 become the jti "AAECAwQ...".
  for (std::size_t i = 0; i < id.size(); ++i) id[i] = static_cast<std::uint8_t>(i);
  const std::string proof =
      dpop_proof_from_parts(rfc_key(), "POST", "https://engine.example/v1/agent/token", 1767225600, id);
  // Worked out independently of this code (header, payload, and the RFC 6979 signature).
  EXPECT_EQ(
      proof,
      "eyJhbGciOiJFUzI1NiIsImp3ayI6eyJjcnYiOiJQLTI1NiIsImt0eSI6IkVDIiwieCI6IllQN1V1aVZhblRISllldDB4alZ0YU1CSnVKSTdZ"
      "ZnBzNW1saUxtRHluN1kiLCJ5IjoiZVFQLUVBaTR2Sm1rR3VucFZpaThaUEx4c2d3dGZwOVJkNlBDbE5SR0lwayJ9LCJ0eXAiOiJkcG9wK2p3"
      "dCJ9.eyJodG0iOiJQT1NUIiwiaHR1IjoiaHR0cHM6Ly9lbmdpbmUuZXhhbXBsZS92MS9hZ2VudC90b2tlbiIsImlhdCI6MTc2NzIyNTYwMCwi"
      "anRpIjoiQUFFQ0F3UUZCZ2NJQ1FvTERBME9EdyJ9.Ym-oi8JeOcnR2d-sADGHpUjlQmtjbkudpqGJgU_zUq6c1CY8jhVAHYcwrz94p7cIkIAv"
      "ECEuCqfLXZE1Pq-7zQ");
  EXPECT_EQ(
      decode(part(proof, 0)),
      R"({"alg":"ES256","jwk":{"crv":"P-256","kty":"EC","x":"YP7UuiVanTHJYet0xjVtaMBJuJI7Yfps5mliLmDyn7Y","y":"eQP-EAi4vJmkGunpVii8ZPLxsgwtfp9Rd6PClNRGIpk"},"typ":"dpop+jwt"})");
  // Keys stand in alphabetical order without spaces. The signature covers the encoded text, so
  // another order would change the whole proof.
  EXPECT_EQ(
      decode(part(proof, 1)),
      R"({"htm":"POST","htu":"https://engine.example/v1/agent/token","iat":1767225600,"jti":"AAECAwQFBgcICQoLDA0ODw"})");
  // A 64-byte signature gives 86 characters.
  EXPECT_EQ(part(proof, 2).size(), 86u);
}

TEST(Dpop, FreshProofs) {
  const auto key = rfc_key();
  // Taken before the proofs and cut to whole seconds like iat, so iat can't be smaller; the 5
  // seconds below allow for a slow run.
  const auto before =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  auto first = build_dpop_proof(key, "POST", "http://127.0.0.1:8080/v1/agent/pair");
  auto second = build_dpop_proof(key, "POST", "http://127.0.0.1:8080/v1/agent/pair");
  ASSERT_TRUE(first.ok() && second.ok());
  // The header depends on the key alone, so it repeats, while the jti must be new for each proof.
  EXPECT_EQ(part(*first, 0), part(*second, 0));
  auto payload = nlohmann::json::parse(decode(part(*first, 1)));
  auto other = nlohmann::json::parse(decode(part(*second, 1)));
  EXPECT_NE(payload["jti"], other["jti"]);
  EXPECT_EQ(payload["jti"].get<std::string>().size(), 22u);
  EXPECT_EQ(payload["htu"], "http://127.0.0.1:8080/v1/agent/pair");
  EXPECT_GE(payload["iat"].get<std::int64_t>(), before);
  EXPECT_LE(payload["iat"].get<std::int64_t>(), before + 5);
}

}  // namespace
}  // namespace talvenne::auth
