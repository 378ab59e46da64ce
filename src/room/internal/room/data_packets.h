// Data packets on the data channels: what we send (SIP DTMF) and what we hand to the owner.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "room/room_events.h"

namespace talvenne::room {

// A serialized DataPacket{kind RELIABLE, sip_dtmf{code, digit}, sequence}.
std::string encode_sip_dtmf(std::uint32_t code, std::string_view digit, std::uint32_t sequence);

// A received user packet or SIP DTMF as an event (DataReceived, DtmfReceived); nullopt for other
// kinds and undecodable bytes. The sender is the identity the server stamped; a sid with no
// identity is looked up with identity_of, so a participant's packet never passes for the server's.
std::optional<RoomEvent> decode_data_packet(std::string_view bytes,
                                            const std::function<std::string(const std::string&)>& identity_of);

// The reason of a disconnect as the SDKs spell it ("ParticipantRemoved"); "UnknownReason" for
// values this client does not know.
std::string disconnect_reason_name(int reason);

}  // namespace talvenne::room
