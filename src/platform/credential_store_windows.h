// How the Windows credential store names its credentials (tests look entries up directly).
#pragma once

#include <string>
#include <string_view>

namespace talvenne::platform {

// The generic credential's target name for a (service, user) pair: "service:user".
std::wstring credential_target(std::string_view service, std::string_view user);

}  // namespace talvenne::platform
