// werift peer connections set up the way the sessions need them.
import { RTCPeerConnection, RTCRtpCodecParameters } from 'werift';

export const OPUS = new RTCRtpCodecParameters({
  mimeType: 'audio/opus',
  clockRate: 48000,
  channels: 2,
  payloadType: 111,
  parameters: 'minptime=10;useinbandfec=1',
});
// Opus in RED (RFC 2198) with one redundant copy, as LiveKit offers it.
export const RED = new RTCRtpCodecParameters({
  mimeType: 'audio/red', clockRate: 48000, channels: 2, payloadType: 63, parameters: '111/111',
});

// Opus for the calls; VP8 only so werift can answer offers that carry video m-lines. With `red`,
// RED too (for subscriber connections, whose m-lines choose their codecs one by one).
function codecs({ red = false } = {}) {
  return {
    audio: red ? [RED, OPUS] : [OPUS],
    video: [
      new RTCRtpCodecParameters({ mimeType: 'video/VP8', clockRate: 90000, payloadType: 96 }),
    ],
  };
}

export function createPeer(options = {}) {
  return new RTCPeerConnection({
    codecs: codecs(options),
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

// The candidates written into the local SDP, as candidate inits of its first (bundled) m-line.
function sdpCandidates(pc) {
  const sdp = pc.localDescription?.sdp ?? '';
  const section = sdp.split(/\r?\nm=/)[1] ?? '';
  const mid = /\r?\na=mid:(\S+)/.exec(section)?.[1] ?? '0';
  const ufrag = /\r?\na=ice-ufrag:(\S+)/.exec(section)?.[1];
  return [...section.matchAll(/\r?\na=(candidate:[^\r\n]+)/g)].map((m) => ({
    candidate: m[1], sdpMid: mid, sdpMLineIndex: 0, usernameFragment: ufrag,
  }));
}

// Trickles the local candidates of `pc` through `send(candidateInit, final)`. The last one is
// held back until gathering ends, so the message marked final still carries a real candidate.
// Call the returned function once each local description has been sent: candidates wait for
// the first, as they follow the description at a LiveKit server; and werift drops its candidate
// events when gathering ends before the description is set (the candidates are then only in the
// SDP), so it also sends what is missing once gathering is complete.
export function trickleCandidates(pc, sendNow) {
  const sent = new Set();
  let held;
  let finished = false;
  let described = false;
  const queued = [];
  const send = (candidate, final) => {
    if (described) sendNow(candidate, final);
    else queued.push([candidate, final]);
  };
  const offer = (candidate) => {
    if (sent.has(candidate.candidate) || held?.candidate === candidate.candidate) return;
    if (held) {
      sent.add(held.candidate);
      send(held, false);
    }
    held = candidate;
  };
  const finish = () => {
    if (finished) return;
    for (const candidate of sdpCandidates(pc)) offer(candidate);
    if (!held) return; // nothing gathered yet: wait for the next description
    finished = true;
    sent.add(held.candidate);
    send(held, true);
    held = undefined;
  };
  pc.onIceCandidate.subscribe((candidate) => {
    if (finished) return;
    if (candidate) offer(candidate);
    else finish();
  });
  return () => {
    described = true;
    for (const [candidate, final] of queued.splice(0)) sendNow(candidate, final);
    if (pc.iceGatheringState === 'complete') finish();
  };
}

// werift writes an inactive m-line with port 0, which marks it rejected; libwebrtc then refuses
// the whole offer when that m-line is the first of the BUNDLE group (as the first subscribed
// track's is for a participant who joined after it). A LiveKit server keeps such m-lines open
// for reuse, so they go out with the usual discard port.
export function inactiveNotRejected(sdp) {
  return sdp.split(/(?=\r?\nm=)/).map((section) => (/\r?\na=inactive\b/.test(section)
    ? section.replace(/^(\r?\nm=\S+) 0 /, '$1 9 ')
    : section)).join('');
}

// pion, and so LiveKit, gives a subscribed track a sendrecv transceiver (AddTrack makes them so),
// and removing the track turns it recvonly (never stopped, never port 0); werift writes sendonly
// and inactive for the same. The offers go out as pion writes them.
export function directionsAsPion(sdp) {
  return sdp.split(/(?=\r?\nm=)/).map((section) => (/^\r?\nm=(audio|video) /.test(section)
    ? section.replace(/(\r?\na=)sendonly(?=\r?\n|$)/, '$1sendrecv').replace(/(\r?\na=)inactive(?=\r?\n|$)/, '$1recvonly')
    : section)).join('');
}

// The direction of each media m-line of an SDP, by mid.
export function directionsByMid(sdp) {
  const out = {};
  for (const section of sdp.split(/\r?\n(?=m=)/).filter((m) => /^m=(audio|video) /.test(m))) {
    const mid = /\r?\na=mid:(\S+)/.exec(section)?.[1];
    const direction = /\r?\na=(sendrecv|sendonly|recvonly|inactive)(?=\r?\n|$)/.exec(section)?.[1];
    if (mid !== undefined) out[mid] = direction ?? 'sendrecv';
  }
  return out;
}

// Whether an offer's application m-line is on port 0 (bundle-only or rejected).
export function dataOnPortZero(sdp) {
  return /(^|\r?\n)m=application 0 /.test(sdp);
}

// pion before v4.2.16 (LiveKit servers before 1.13.3) takes every zero-port application m-line
// as rejected and never starts SCTP for it: the client's data channels then never open. werift
// would run SCTP anyway, so it is kept from starting and from hearing the client's.
export function refuseSctp(pc) {
  pc.sctpManager.sctpRemotePort = undefined;
  const dtls = pc.sctpTransport?.dtlsTransport;
  if (dtls) dtls.dataReceiver = () => {};
}

// The msid track ids of an SDP by mid ("a=msid:<stream> <track>", or as pion also reads it,
// "a=ssrc:<ssrc> msid:<stream> <track>").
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
    } else if (section && !section.track && /^a=ssrc:\d+ msid:/.test(line)) {
      const parts = line.slice(line.indexOf(' msid:') + 6).trim().split(/\s+/);
      if (parts[1]) section.track = parts[1];
    }
  }
  flush();
  return out;
}

// A publisher offer as the stand-in answers it: on each audio m-line that carries RED over its
// Opus and for which `wanted(mid)` says so, RED goes first, as LiveKit answers a track with RED
// enabled (the answer follows the offer's order otherwise). werift takes the order of the
// rtpmap lines for the offer's, where pion (and the SDP rules) take the m-line's format list: the
// rtpmap lines are put in that order.
export function preferRed(sdp, wanted) {
  return sdp.split(/(?=\r?\nm=)/).map((section) => {
    const format = /^(\r?\nm=(audio|video) \d+ \S+) ([\d ]+)/.exec(section);
    if (!format) return section;
    let types = format[3].trim().split(' ');
    const mid = /\r?\na=mid:(\S+)/.exec(section)?.[1];
    const opus = /\r?\na=rtpmap:(\d+) opus\/48000/i.exec(section)?.[1];
    const red = /\r?\na=rtpmap:(\d+) red\/48000/i.exec(section)?.[1];
    const fmtp = red && new RegExp(`\\r?\\na=fmtp:${red} ([^\\r\\n]*)`).exec(section)?.[1];
    if (format[2] === 'audio' && mid !== undefined && opus && fmtp?.split('/').includes(opus) && wanted(mid)) {
      types = [red, ...types.filter((t) => t !== red)];
    }
    const head = `${format[1]} ${types.join(' ')}`;
    const lines = section.slice(format[0].length).split(/(?=\r?\n)/);
    const rtpmaps = lines.filter((l) => /^\r?\na=rtpmap:/.test(l));
    const rank = (l) => types.indexOf(/rtpmap:(\d+)/.exec(l)[1]);
    const sorted = [...rtpmaps].sort((x, y) => rank(x) - rank(y));
    let next = 0;
    return head + lines.map((l) => (/^\r?\na=rtpmap:/.test(l) ? sorted[next++] : l)).join('');
  }).join('');
}

// Whether LiveKit offers a track's subscribers RED: its first codec says so (once bound, the
// codec its publisher sends), or else it was not published with RED turned off.
export function redEnabled(info) {
  const first = info.codecs?.[0]?.mimeType;
  return first ? /^audio\/red$/i.test(first) : !info.disableRed;
}
