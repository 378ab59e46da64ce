// The room client's pure parts: URLs, SDP and ICE text, data packets on the wire, reasons,
// the rejoin timing and the error texts.
#include <gtest/gtest.h>

#include <numeric>

#include "base/version.h"
#include "room/data_packets.h"
#include "room/reconnect_policy.h"
#include "room/room_error.h"
#include "room/sdp_tools.h"
#include "room/signal_url.h"

namespace talvenne::room {
namespace {

TEST(SignalUrl, ParsesTheFormsARoomUrlComesIn) {
  struct Case {
    const char* url;
    bool ok;
    bool secure;
    const char* host;
    const char* port;
    const char* path;
  };
  const Case cases[] = {
      {"wss://media.example.com", true, true, "media.example.com", "443", "/"},
      {"https://media.example.com/base", true, true, "media.example.com", "443", "/base/"},
      {"ws://127.0.0.1:7880", true, false, "127.0.0.1", "7880", "/"},
      {"HTTP://127.0.0.1:7880/lk/", true, false, "127.0.0.1", "7880", "/lk/"},
      {"ws://[::1]:7880?x=1", true, false, "::1", "7880", "/"},
      {"ftp://example.com", false, false, "", "", ""},
      {"wss://", false, false, "", "", ""},
      {"wss://user@example.com", false, false, "", "", ""},
      {"ws://example.com:80x", false, false, "", "", ""},
      {"media.example.com", false, false, "", "", ""},
      // Plain ws carries the token in clear: only to this computer.
      {"ws://localhost:7880", true, false, "localhost", "7880", "/"},
      {"ws://media.example.com", false, false, "", "", ""},
      {"http://192.0.2.2:7880", false, false, "", "", ""},
      {"ws://0.0.0.0:7880", false, false, "", "", ""},
      {"ws://127.0.0.08:7880", false, false, "", "", ""},
      {"ws://127.999.999.999", false, false, "", "", ""},
      {"wss://127.0.0.08:7880", true, true, "127.0.0.08", "7880", "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto url = parse_signal_url(c.url);
    ASSERT_EQ(url.ok(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(url.error().kind, RoomErrorKind::Connection);
      const bool plain = url.error().message.find("must use wss (plain ws only to this computer)") != std::string::npos;
      EXPECT_TRUE(plain || url.error().message.find(": not a room URL: ") != std::string::npos) << url.error().message;
      continue;
    }
    EXPECT_EQ(url->secure, c.secure);
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->port, c.port);
    EXPECT_EQ(url->path, c.path);
  }
}

// Loopback is a literal address the system itself reads as loopback; any other spelling is a name
// the system would look up (and a resolver could answer with any address), so it gets no plain ws.
TEST(SignalUrl, LoopbackHosts) {
  const struct {
    const char* host;
    bool loopback;
  } cases[] = {
      {"localhost", true},
      {"LocalHost", true},
      {"127.0.0.1", true},
      {"127.1.2.3", true},
      {"127.255.255.255", true},
      {"::1", true},
      {"0:0:0:0:0:0:0:1", true},
      {"::0:1", true},
      {"localhost.", false},
      {"localhost.example.com", false},
      {"127.0.0.1.example.com", false},
      {"127.0.0", false},
      {"127.1", false},
      {"127..0.1", false},
      {"127.0.0.1.", false},
      {"1127.0.0.1", false},
      // Not IPv4 addresses: looked up by name.
      {"127.0.0.08", false},
      {"127.1.1.09", false},
      {"127.0.0.01", false},
      {"127.999.999.999", false},
      {"127.0.0.256", false},
      {"0177.0.0.1", false},
      {"0x7f.0.0.1", false},
      {"2130706433", false},
      {" 127.0.0.1", false},
      {"127.0.0.1 ", false},
      {"128.0.0.1", false},
      {"192.0.2.2", false},
      {"::2", false},
      {"::ffff:127.0.0.1", false},
      {"::1%lo", false},
      {"[::1]", false},
      {"media.example.com", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_loopback_host(c.host), c.loopback) << '"' << c.host << '"';
}

TEST(SignalUrl, JoinTargetAnnouncesOurClient) {
  auto url = parse_signal_url("wss://h/base");
  auto target = join_target(*url, "a.b+c/d");
  EXPECT_EQ(target.rfind("/base/rtc?access_token=a.b%2Bc%2Fd&", 0), 0u) << target;
  const std::string version = "&version=" + std::string(program_version);
  for (const std::string& part : {std::string("&auto_subscribe=0"), std::string("&sdk=cpp"), version,
                                  std::string("&protocol=15"), std::string("&adaptive_stream=0")})
    EXPECT_NE(target.find(part), std::string::npos) << part;
}

TEST(SignalUrl, ResumeTargetNamesTheSession) {
  auto url = parse_signal_url("wss://h");
  auto target = resume_target(*url, "tok", "PA_a b");
  EXPECT_EQ(target.rfind(join_target(*url, "tok"), 0), 0u) << target;
  EXPECT_NE(target.find("&reconnect=1&sid=PA_a%20b&reconnect_reason=1"), std::string::npos) << target;
}

TEST(SdpTools, IceCredentialsAndCandidatesForAnIceRestart) {
  const std::string sdp =
      "v=0\r\na=ice-ufrag:sess\r\nm=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\na=ice-pwd:pw\r\n"
      "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=ice-ufrag:other\r\n";
  EXPECT_EQ(ice_credentials(sdp), (IceCredentials{"sess", "pw"}));
  EXPECT_EQ(ice_credentials("v=0\r\na=ice-ufrag:x\r\n"), std::nullopt);
  const auto with = with_candidates(sdp, {{"candidate:1 1 UDP 5 10.0.0.1 4000 typ host", "0", 0},
                                          {"candidate:2 1 UDP 4 10.0.0.1 4001 typ host", "1", 1}});
  EXPECT_EQ(with,
            "v=0\r\na=ice-ufrag:sess\r\nm=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\na=ice-pwd:pw\r\n"
            "a=candidate:1 1 UDP 5 10.0.0.1 4000 typ host\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=ice-ufrag:other\r\n"
            "a=candidate:2 1 UDP 4 10.0.0.1 4001 typ host\r\n");
  // Our own restart: every m-line's credentials replaced, by new ones each time.
  const auto fresh = fresh_ice_credentials();
  EXPECT_GE(fresh.ufrag.size(), 4u);
  EXPECT_GE(fresh.pwd.size(), 22u);
  EXPECT_NE(fresh, fresh_ice_credentials());
  EXPECT_EQ(fresh.ufrag.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"),
            std::string::npos);
  const auto restarted = with_ice_credentials(sdp, {"new", "newpw"});
  EXPECT_EQ(restarted,
            "v=0\r\na=ice-ufrag:new\r\nm=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\na=ice-pwd:newpw\r\n"
            "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=ice-ufrag:new\r\n");
}

constexpr const char* subscriber_offer =
    "v=0\r\n"
    "o=- 1 1 IN IP4 0.0.0.0\r\n"
    "s=-\r\n"
    "t=0 0\r\n"
    "a=group:BUNDLE 0 1 2\r\n"
    "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n"
    "a=mid:0\r\n"
    "m=audio 9 UDP/TLS/RTP/SAVPF 63 111\r\n"
    "a=mid:1\r\n"
    "a=msid:PA_caller|TR_AMone TR_AMone\r\n"
    "a=rtpmap:63 red/48000/2\r\n"
    "a=fmtp:63 111/111\r\n"
    "a=rtpmap:111 opus/48000/2\r\n"
    "a=fmtp:111 minptime=10;useinbandfec=1\r\n"
    "a=rtcp-fb:111 transport-cc\r\n"
    "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\n"
    "a=mid:2\r\n"
    "a=ssrc:1234 cname:x\r\n"
    "a=ssrc:1234 msid:PA_other|TR_AMtwo TR_AMtwo\r\n"
    "a=rtpmap:111 opus/48000/2\r\n";

TEST(SdpTools, StripsRedAndKeepsOpus) {
  auto sdp = strip_codec(subscriber_offer, "RED");
  EXPECT_EQ(sdp.find("red/"), std::string::npos);
  EXPECT_EQ(sdp.find("a=fmtp:63"), std::string::npos);
  EXPECT_NE(sdp.find("m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:1"), std::string::npos) << sdp;
  EXPECT_NE(sdp.find("a=fmtp:111 minptime=10;useinbandfec=1\r\n"), std::string::npos);
  EXPECT_NE(sdp.find("a=rtcp-fb:111 transport-cc\r\n"), std::string::npos);
  // Nothing to strip: the text is unchanged.
  EXPECT_EQ(strip_codec(sdp, "red"), sdp);
}

TEST(SdpTools, MapsMidsToParticipantAndTrack) {
  auto tracks = mid_tracks(subscriber_offer);
  ASSERT_EQ(tracks.size(), 2u);
  EXPECT_EQ(tracks["1"].participant_sid, "PA_caller");
  EXPECT_EQ(tracks["1"].track_sid, "TR_AMone");
  EXPECT_EQ(tracks["2"].participant_sid, "PA_other");
  EXPECT_EQ(tracks["2"].track_sid, "TR_AMtwo");
  EXPECT_EQ(sdp_mids(subscriber_offer), (std::vector<std::string>{"0", "1", "2"}));
}

TEST(SdpTools, BundledMlinesOfferedOnPort9) {
  // webrtcbin's max-bundle offer: the data m-line after the audio one, on port 0 and bundle-only.
  const std::string offer =
      "v=0\r\na=group:BUNDLE 0 1 2\r\n"
      "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:0\r\n"
      "m=application 0 UDP/DTLS/SCTP webrtc-datachannel\r\na=mid:1\r\na=bundle-only\r\na=sctp-port:5000\r\n"
      "m=audio 0 UDP/TLS/RTP/SAVPF 111\r\na=mid:2\r\na=inactive\r\n";
  const auto sent = bundled_on_port_9(offer);
  EXPECT_NE(sent.find("m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\na=mid:1\r\na=sctp-port:5000\r\n"),
            std::string::npos)
      << sent;
  EXPECT_EQ(sent.find("bundle-only"), std::string::npos);
  // A rejected m-line (port 0 without bundle-only) stays rejected; the rest is untouched.
  EXPECT_NE(sent.find("m=audio 0 UDP/TLS/RTP/SAVPF 111\r\na=mid:2\r\n"), std::string::npos);
  EXPECT_EQ(sent.find("v=0\r\na=group:BUNDLE 0 1 2\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:0\r\n"), 0u);
  EXPECT_EQ(bundled_on_port_9(sent), sent);
}

TEST(SdpTools, MediaMlinesStayReceivingForWebrtcbin) {
  // The server's offer after callers left: their m-lines inactive, or recvonly as pion writes
  // them, kept on port 9 for reuse; tracks sendonly or sendrecv; a rejected m-line on port 0 and
  // the data m-line are left as they are.
  const std::string offer =
      "v=0\r\n"
      "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\na=mid:0\r\n"
      "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:1\r\na=inactive\r\n"
      "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:2\r\na=sendonly\r\n"
      "m=audio 0 UDP/TLS/RTP/SAVPF 111\r\na=mid:3\r\na=inactive\r\n"
      "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:4\r\na=recvonly\r\n"
      "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:5\r\na=sendrecv\r\n";
  auto kept = receiving_only(offer);
  EXPECT_EQ(kept.inactive_mids, (std::set<std::string>{"1", "4"}));
  for (const char* mid : {"1", "2", "4", "5"})
    EXPECT_NE(kept.sdp.find(std::string("a=mid:") + mid + "\r\na=sendonly\r\n"), std::string::npos) << mid << "\n"
                                                                                                    << kept.sdp;
  EXPECT_NE(kept.sdp.find("a=mid:3\r\na=inactive\r\n"), std::string::npos);
  EXPECT_EQ(kept.sdp.find("a=mid:0\r\n"), offer.find("a=mid:0\r\n"));
  EXPECT_EQ(receiving_only(kept.sdp).sdp, kept.sdp);

  // webrtcbin answers them recvonly; the server is told inactive where it is not sending.
  const std::string answer =
      "v=0\r\n"
      "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\na=mid:0\r\n"
      "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:1\r\na=recvonly\r\n"
      "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:2\r\na=recvonly\r\n"
      "m=audio 0 UDP/TLS/RTP/SAVPF 111\r\na=mid:3\r\na=inactive\r\n"
      "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:4\r\na=recvonly\r\n"
      "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:5\r\na=recvonly\r\n";
  const auto sent = answer_inactive(answer, kept.inactive_mids);
  for (const char* mid : {"1", "4"})
    EXPECT_NE(sent.find(std::string("a=mid:") + mid + "\r\na=inactive\r\n"), std::string::npos) << sent;
  for (const char* mid : {"2", "5"})
    EXPECT_NE(sent.find(std::string("a=mid:") + mid + "\r\na=recvonly\r\n"), std::string::npos) << sent;
  EXPECT_EQ(answer_inactive(answer, {}), answer);
}

TEST(SdpTools, AnswerTakesTheDtlsServersPart) {
  const std::string answer =
      "v=0\r\n"
      "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\na=mid:0\r\na=setup:active\r\n"
      "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:1\r\na=setup:active\r\n";
  const auto passive = answer_as_dtls_server(answer);
  EXPECT_EQ(passive.find("a=setup:active"), std::string::npos);
  EXPECT_EQ(passive,
            "v=0\r\n"
            "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\na=mid:0\r\na=setup:passive\r\n"
            "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:1\r\na=setup:passive\r\n");
  EXPECT_EQ(answer_as_dtls_server(passive), passive);
}

TEST(SdpTools, IceServersInWebrtcbinForm) {
  auto ice = webrtcbin_ice_servers({
      {{"stun:stun.example.com:3478", "stun:second:1"}, "", ""},
      {{"turn:turn.example.com:3478?transport=udp", "turns:turn.example.com:443?transport=tcp"}, "u@x", "p:w"},
  });
  EXPECT_EQ(ice.stun, "stun://stun.example.com:3478");
  ASSERT_EQ(ice.turn.size(), 2u);
  EXPECT_EQ(ice.turn[0], "turn://u%40x:p%3Aw@turn.example.com:3478?transport=udp");
  EXPECT_EQ(ice.turn[1], "turns://u%40x:p%3Aw@turn.example.com:443?transport=tcp");
}

TEST(SdpTools, CandidatesAsJson) {
  IceCandidate candidate{"candidate:1 1 udp 2122194687 192.0.2.2 47320 typ host", "0", 0};
  auto back = parse_candidate_json(candidate_json(candidate));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->candidate, candidate.candidate);
  EXPECT_EQ(back->mid, "0");
  auto werift = parse_candidate_json(R"({"candidate":"candidate:2 1 udp 1 10.0.0.1 9 typ host","sdpMLineIndex":1})");
  ASSERT_TRUE(werift);
  EXPECT_EQ(werift->mline_index, 1u);
  for (const char* bad : {"", "[]", "{}", R"({"candidate":5})", "{not json"}) EXPECT_FALSE(parse_candidate_json(bad));
}

// DataPackets written out by hand, field by field, so a wrong field number shows here.
TEST(DataPackets, SipDtmfOnTheWire) {
  // sip_dtmf (6) {code (3) = 10, digit (4) = "*"}, sequence (16) = 1; kind RELIABLE is the default.
  EXPECT_EQ(encode_sip_dtmf(10, "*", 1), std::string("\x32\x05\x18\x0a\x22\x01*\x80\x01\x01", 10));
}

TEST(DataPackets, UserPacketsCarryTheirSender) {
  auto none = [](const std::string&) { return std::string{}; };
  auto known = [](const std::string& sid) { return sid == "PA_k" ? std::string("kim") : std::string{}; };
  // user (2) {payload (2) "hi", topic (4) "t"}
  const std::string user("\x12\x07\x12\x02hi\x22\x01t", 9);
  struct Case {
    const char* name;
    std::string bytes;
    std::function<std::string(const std::string&)> lookup;
    std::optional<std::string> sender;
  };
  const Case cases[] = {
      {"from the server", user, none, std::nullopt},
      {"identity (4)",
       user + std::string("\x22\x05"
                          "alice",
                          7),
       none, "alice"},
      {"identity in the user packet (5)",
       std::string("\x12\x0c\x12\x02hi\x22\x01t\x2a\x03"
                   "bob",
                   14),
       none, "bob"},
      {"sid (17) of a known participant", user + std::string("\x8a\x01\x04PA_k", 7), known, "kim"},
      {"sid (17) of an unknown one", user + std::string("\x8a\x01\x04PA_u", 7), known, "PA_u"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto event = decode_data_packet(c.bytes, c.lookup);
    ASSERT_TRUE(event);
    auto* data = std::get_if<DataReceived>(&*event);
    ASSERT_TRUE(data);
    EXPECT_EQ(std::string(data->payload.begin(), data->payload.end()), "hi");
    EXPECT_EQ(data->topic, "t");
    EXPECT_EQ(data->sender, c.sender);
  }
  EXPECT_FALSE(decode_data_packet(std::string("\x12\x7f", 2), none));
}

TEST(DataPackets, SipDtmfSentToUsIsAnEvent) {
  auto none = [](const std::string&) { return std::string{}; };
  // A key the caller pressed: sip_dtmf (6) {code (3) 11, digit (4) "#"}, from "sip_1" (4).
  const std::string pressed("\x32\x05\x18\x0b\x22\x01#\x22\x05sip_1", 14);
  auto event = decode_data_packet(pressed, none);
  ASSERT_TRUE(event);
  auto* dtmf = std::get_if<DtmfReceived>(&*event);
  ASSERT_TRUE(dtmf);
  EXPECT_EQ(dtmf->code, 11u);
  EXPECT_EQ(dtmf->digit, "#");
  EXPECT_EQ(dtmf->sender, "sip_1");
  // Our own encoding reads back; a code beyond the 16 tones is dropped.
  auto own = decode_data_packet(encode_sip_dtmf(1, "1", 0), none);
  ASSERT_TRUE(own && std::holds_alternative<DtmfReceived>(*own));
  EXPECT_FALSE(std::get<DtmfReceived>(*own).sender);
  EXPECT_FALSE(decode_data_packet(std::string("\x32\x02\x18\x10", 4), none));
}

TEST(DataPackets, ReasonNamesAsTheSdksSpellThem) {
  const std::pair<int, const char*> names[] = {
      {0, "UnknownReason"},      {1, "ClientInitiated"}, {2, "DuplicateIdentity"}, {3, "ServerShutdown"},
      {4, "ParticipantRemoved"}, {5, "RoomDeleted"},     {9, "SignalClose"},       {16, "AgentError"},
      {17, "UnknownReason"},     {-1, "UnknownReason"}};
  for (const auto& [value, name] : names) EXPECT_EQ(disconnect_reason_name(value), name) << value;
}

TEST(ReconnectPolicy, TenAttemptsOverAboutFortySeconds) {
  using std::chrono::milliseconds;
  const long expected[] = {0, 300, 1200, 2700, 4800, 7000, 7000, 7000, 7000, 7000};
  long low = 0, high = 0;
  for (int attempt = 0; attempt < 10; ++attempt) {
    SCOPED_TRACE(attempt);
    auto quick = next_delay(attempt, 0.0);
    auto slow = next_delay(attempt, 0.999);
    ASSERT_TRUE(quick && slow);
    EXPECT_EQ(quick->count(), expected[attempt]);
    EXPECT_EQ(slow->count() - quick->count(), attempt >= 2 ? 999 : 0);
    low += quick->count();
    high += slow->count();
  }
  EXPECT_FALSE(next_delay(10, 0.5));
  EXPECT_FALSE(next_delay(-1, 0.5));
  EXPECT_GE(low, 35000);
  EXPECT_LE(high, 55000);
}

TEST(RoomErrors, TextsSayWhatHappened) {
  EXPECT_EQ(refused_error(401, "invalid token: expired\n").message,
            "the room server refused the token: 401 Unauthorized (invalid token: expired)");
  EXPECT_EQ(refused_error(404, "").message, "the room server refused to join: 404 Not Found");
  EXPECT_EQ(refused_error(599, "").message, "the room server refused to join: 599 <unknown status code>");
  EXPECT_EQ(timeout_error("joining the room").message, "joining the room: connection timed out");
  EXPECT_EQ(no_audio_device_error("the microphone could not be opened").message,
            "no audio device: the microphone could not be opened");
}

}  // namespace
}  // namespace talvenne::room
