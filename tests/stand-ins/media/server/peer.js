// werift peer connections set up the way the sessions need them.
import { RTCPeerConnection, RTCRtpCodecParameters } from 'werift';

// Opus for the calls; VP8 only so werift can answer offers that carry video m-lines.
function codecs() {
  return {
    audio: [
      new RTCRtpCodecParameters({
        mimeType: 'audio/opus',
        clockRate: 48000,
        channels: 2,
        payloadType: 111,
        parameters: 'minptime=10;useinbandfec=1',
      }),
    ],
    video: [
      new RTCRtpCodecParameters({ mimeType: 'video/VP8', clockRate: 90000, payloadType: 96 }),
    ],
  };
}

export function createPeer() {
  return new RTCPeerConnection({
    codecs: codecs(),
    bundlePolicy: 'max-bundle',
    iceServers: [],
    // One host candidate on loopback and nothing else: with more, werift keeps nominating while
    // data flows, and the client drops what arrives on a pair it has not checked yet.
    iceUseIpv4: false,
    iceUseIpv6: false,
    iceAdditionalHostAddresses: ['127.0.0.1'],
  });
}

// werift asks a public STUN server when none is configured; this stand-in stays on loopback.
// Call before each setLocalDescription (gathering starts there).
export function withoutStun(pc) {
  for (const transport of pc.iceTransports) transport.connection.stunServer = undefined;
}

// Trickles the local candidates of `pc` through `send(candidateInit, final)`. The last one is
// held back until gathering ends, so the message marked final still carries a real candidate.
export function trickleCandidates(pc, send) {
  let held;
  pc.onIceCandidate.subscribe((candidate) => {
    if (candidate) {
      if (held) send(held, false);
      held = candidate;
      return;
    }
    if (held) send(held, true);
    held = undefined;
  });
}

// The msid track ids of an SDP by mid ("a=msid:<stream> <track>").
export function msidTracksByMid(sdp) {
  const out = new Map();
  let section;
  const flush = () => {
    if (section?.mid !== undefined && section.track) out.set(section.mid, section.track);
  };
  for (const line of sdp.split(/\r?\n/)) {
    if (line.startsWith('m=')) {
      flush();
      section = {};
    } else if (section && line.startsWith('a=mid:')) {
      section.mid = line.slice(6).trim();
    } else if (section && line.startsWith('a=msid:')) {
      const parts = line.slice(7).trim().split(/\s+/);
      if (parts[1]) section.track = parts[1];
    }
  }
  flush();
  return out;
}
