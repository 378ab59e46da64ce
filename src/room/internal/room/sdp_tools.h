// Text work on SDP and ICE data that webrtcbin does not do for us.
#pragma once

#include <map>
#include <optional>
#include <set>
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

// Bundled m-lines as libwebrtc offers them: port 9, no a=bundle-only. webrtcbin's max-bundle
// offer puts the non-first ones on port 0 with bundle-only, which older servers take as rejected
// (and then never open the data channel).
std::string bundled_on_port_9(std::string_view sdp);

// webrtcbin 1.22 cannot turn an m-line from receiving to anything else and back ("transceiver
// direction changes are not implemented"), and a server takes the m-line of a track that went
// again for the next one. A server offers that m-line inactive, or recvonly as pion turns a
// sendrecv one whose track was removed; it offers its tracks sendonly, or sendrecv as pion adds
// them. Our subscriber only ever receives, so webrtcbin is handed every media m-line of an offer
// as sendonly; its recvonly answer goes out inactive where the server is not sending.
struct KeptReceiving {
  std::string sdp;
  std::set<std::string> inactive_mids;
};
KeptReceiving receiving_only(std::string_view offer);
std::string answer_inactive(std::string_view answer, const std::set<std::string>& mids);

// An answer that takes the DTLS server's part (a=setup:passive), so the offerer sends the first
// handshake flight when it is ready for the reply.
std::string answer_as_dtls_server(std::string_view answer);

// The a=mid of each m-line in order ("" where one has none).
std::vector<std::string> sdp_mids(std::string_view sdp);

// An ICE agent's username fragment and password, as an SDP carries them.
struct IceCredentials {
  std::string ufrag;
  std::string pwd;
  bool operator==(const IceCredentials&) const = default;
};
// The first a=ice-ufrag and a=ice-pwd (session or media level); nullopt without both.
std::optional<IceCredentials> ice_credentials(std::string_view sdp);
// Every a=ice-ufrag and a=ice-pwd line given these credentials.
std::string with_ice_credentials(std::string_view sdp, const IceCredentials& credentials);
// New credentials for an ICE restart: 8 and 24 ice-chars (RFC 8839 5.4 asks 4 and 22 at least).
IceCredentials fresh_ice_credentials();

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
// Each candidate as an a=candidate line at the end of the m-section of its index.
std::string with_candidates(std::string_view sdp, const std::vector<IceCandidate>& candidates);

}  // namespace talvenne::room
