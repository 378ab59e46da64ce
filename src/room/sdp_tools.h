// Text work on SDP and ICE data that webrtcbin does not do for us.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvenne::room {

// Removes a codec (by encoding name, any case, e.g. "red") from every m-line: its payload types,
// rtpmap, fmtp and rtcp-fb lines. webrtcbin would otherwise answer with it.
std::string strip_codec(std::string_view sdp, std::string_view encoding_name);

// Who a subscriber m-line carries: the server's msid is "PA_x|TR_y TR_y".
struct MidTrack {
  std::string participant_sid;
  std::string track_sid;
};
// mid -> track, from a=msid or a=ssrc … msid: lines.
std::map<std::string, MidTrack> mid_tracks(std::string_view sdp);

// The a=mid of each m-line in order ("" where one has none).
std::vector<std::string> sdp_mids(std::string_view sdp);

// STUN/TURN servers in the URL forms webrtcbin takes.
struct IceServers {
  std::optional<std::string> stun;  // "stun://host:port"
  std::vector<std::string> turn;    // "turn(s)://user:pass@host:port?transport=udp"
};
struct IceServerEntry {
  std::vector<std::string> urls;
  std::string username;
  std::string credential;
};
IceServers webrtcbin_ice_servers(const std::vector<IceServerEntry>& servers);

// A trickled candidate as the signalling carries it (W3C RTCIceCandidateInit JSON).
struct IceCandidate {
  std::string candidate;  // "candidate:…"
  std::string mid;
  unsigned mline_index = 0;
};
std::string candidate_json(const IceCandidate& candidate);
// nullopt for malformed JSON or a missing candidate.
std::optional<IceCandidate> parse_candidate_json(std::string_view json);

}  // namespace talvenne::room
