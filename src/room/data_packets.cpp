/*
 * Translates between LiveKit's protobuf data packets and the room's own events: DTMF tones are
 * encoded for sending, and incoming bytes become a DtmfReceived or DataReceived event. Disconnect
 * reason numbers are turned into names here too.
 */
#include "room/data_packets.h"

#include <iterator>

#include "livekit_min.pb.h"

namespace talvenne::room {

std::string encode_sip_dtmf(std::uint32_t code, std::string_view digit, std::uint32_t sequence) {
  livekit::DataPacket packet;
  packet.set_kind(livekit::DataPacket::RELIABLE);
  packet.mutable_sip_dtmf()->set_code(code);
  packet.mutable_sip_dtmf()->set_digit(std::string(digit));
  packet.set_sequence(sequence);
  return packet.SerializeAsString();
}

std::optional<RoomEvent> decode_data_packet(std::string_view bytes,
                                            const std::function<std::string(const std::string&)>& identity_of) {
  livekit::DataPacket packet;
  if (!packet.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) return std::nullopt;
  const bool user = packet.value_case() == livekit::DataPacket::kUser;
  // Packets of other kinds give no event, just like bytes that do not parse.
  if (!user && packet.value_case() != livekit::DataPacket::kSipDtmf) return std::nullopt;

  // The packet's own sender fields win; those inside the user message are the fallback, which DTMF
  // does not have.
  std::string identity = !packet.participant_identity().empty() ? packet.participant_identity()
                         : user                                 ? packet.user().participant_identity()
                                                                : std::string{};
  std::string sid = !packet.participant_sid().empty() ? packet.participant_sid()
                    : user                            ? packet.user().participant_sid()
                                                      : std::string{};
  // With only a sid known, the participant list supplies the identity. If it has none, the sid
  // itself stands as sender, and with neither the sender stays unset.
  if (identity.empty() && !sid.empty()) {
    identity = identity_of(sid);
    if (identity.empty()) identity = sid;
  }
  std::optional<std::string> sender;
  if (!identity.empty()) sender = std::move(identity);

  if (!user) {
    const auto& dtmf = packet.sip_dtmf();
    // The same 0 to 15 range that Engine::dtmf enforces when sending.
    if (dtmf.code() > 15) return std::nullopt;
    return DtmfReceived{dtmf.code(), dtmf.digit(), std::move(sender)};
  }
  DataReceived event;
  event.payload.assign(packet.user().payload().begin(), packet.user().payload().end());
  if (packet.user().has_topic()) event.topic = packet.user().topic();
  event.sender = std::move(sender);
  return event;
}

std::string disconnect_reason_name(int reason) {
  // Indexed by the reason number, so the order matters: 2 gives DuplicateIdentity and 16
  // AgentError, while 17 or a negative number falls back to UnknownReason.
  static constexpr const char* names[] = {
      "UnknownReason", "ClientInitiated", "DuplicateIdentity", "ServerShutdown",  "ParticipantRemoved",
      "RoomDeleted",   "StateMismatch",   "JoinFailure",       "Migration",       "SignalClose",
      "RoomClosed",    "UserUnavailable", "UserRejected",      "SipTrunkFailure", "ConnectionTimeout",
      "MediaFailure",  "AgentError",
  };
  if (reason < 0 || reason >= static_cast<int>(std::size(names))) return "UnknownReason";
  return names[reason];
}

}  // namespace talvenne::room
