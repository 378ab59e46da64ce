// How the Windows credential store names and sizes its credentials (tests look entries up directly).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace talvenne::platform {

// What one credential's secret may hold: the Credential Manager's limit.
inline constexpr std::size_t credential_blob_limit = 5 * 512;
// The most credentials one secret is spread over (20 KiB).
inline constexpr int credential_most_parts = 8;

// The generic credential's target name for a (service, user) pair: "service:user".
std::wstring credential_target(std::string_view service, std::string_view user);
// The target of a longer secret's further part (2 and on) in one of the two slots ('a', 'b'):
// "service:user#a2".
std::wstring credential_part_target(std::string_view service, std::string_view user, wchar_t slot, int part);

}  // namespace talvenne::platform
