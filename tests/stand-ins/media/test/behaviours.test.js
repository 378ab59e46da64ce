// Where the stand-in behaves as a LiveKit server does rather than as kindly as it could: a data
// m-line on port 0 refused as older servers do, a removed track's m-line taken again for a new
// one, an unanswered offer ending in a full reconnect, RED from a publisher.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { DisconnectReason, LeaveRequest_Action } from '@livekit/protocol';
import { RawClient, useMediaServer } from './raw-client.js';

const strict = useMediaServer();
const kind = useMediaServer(['--accept-bundle-only-data']);
const impatient = useMediaServer(['--negotiation-timeout-ms', '300']);

// The offer as webrtcbin's max-bundle form writes it: the data m-line on port 0, bundle-only.
const dataBundleOnly = (sdp) => sdp.replace(/(\r?\nm=application) 9 ([^\r\n]*)/, '$1 0 $2\r\na=bundle-only');

async function publisherChannel(server, room) {
  const client = await RawClient.connect(server.url, await server.token('caller', room));
  await client.next('join');
  await client.startSubscriber();
  await client.answer(1);
  await client.publishAudio('mic', { editOffer: dataBundleOnly });
  return client;
}

test('a data m-line on port 0 never gets its channel open, unless the server takes bundle-only', async () => {
  const refused = await publisherChannel(strict, 'bundle-only');
  const accepted = await publisherChannel(kind, 'bundle-only');
  await accepted.until(() => accepted.reliable.readyState === 'open');
  // The accepted channel opened within this time; the refused one had as long.
  await new Promise((resolve) => setTimeout(resolve, 500));
  assert.notEqual(refused.reliable.readyState, 'open');
  await Promise.all([refused.close(), accepted.close()]);
});

// The m-line of a track in an offer, by its msid track id.
const sectionOf = (sdp, trackSid) => sdp.split(/\r?\n(?=m=)/)
  .find((m) => new RegExp(`a=msid:\\S+ ${trackSid}(\r|\n|$)`).test(m)) ?? '';
const midOf = (sdp, trackSid) => /a=mid:(\S+)/.exec(sectionOf(sdp, trackSid))?.[1];
const ssrcOf = (sdp, trackSid) => /a=ssrc:(\d+) /.exec(sectionOf(sdp, trackSid))?.[1];

// A viewer hears caller A, A leaves, caller B publishes: the m-line B arrives on. With `early`,
// B publishes before the viewer answered the offer that removed A.
async function nextCaller(server, room, { early = false } = {}) {
  const viewer = await RawClient.connect(server.url, await server.token('viewer', room));
  await viewer.next('join');
  await viewer.startSubscriber();
  let answered = 1;
  await viewer.answer(answered);
  const callers = [];
  for (const identity of ['a', 'b']) {
    const caller = await RawClient.connect(server.url, await server.token(identity, room));
    await caller.next('join');
    await caller.startSubscriber();
    await caller.answer(1);
    const { info } = await caller.publishAudio(`mic-${identity}`);
    if (identity === 'b' && early) await viewer.answer(++answered);
    // (An early one is only read: werift, as the viewer, cannot answer it.)
    const offer = identity === 'b' && early
      ? await viewer.until(() => viewer.all('offer')[answered])
      : await viewer.answer(++answered);
    callers.push({ sid: info.sid, offer });
    if (identity === 'a') {
      await caller.leave();
      await viewer.until(() => viewer.all('offer').length > answered);
      if (early) continue;
      // The m-line stays, on its port, turned recvonly as pion turns a sendrecv one whose track
      // was removed; a subscribed one is offered sendrecv.
      const removed = await viewer.answer(++answered);
      assert.match(sectionOf(offer.sdp, info.sid), /^m=audio 9 [^]*\r?\na=sendrecv\r?\n/);
      assert.match(removed.sdp, /\r?\nm=audio 9 [^]*\r?\na=recvonly\r?\n/);
      assert.doesNotMatch(removed.sdp, /a=(inactive|sendonly)\b/);
    } else {
      await caller.close();
    }
  }
  const log = (await server.control('GET', `/rooms/${room}/log?identity=viewer&type=subscribe`)).entries;
  await viewer.close();
  return { callers, log };
}

test('a new track takes the m-line of a removed one again, with a new SSRC, once its removal is answered', async () => {
  const reused = await nextCaller(strict, 'reuse');
  const [a, b] = reused.callers;
  const mid = midOf(a.offer.sdp, a.sid);
  assert.ok(mid, a.offer.sdp);
  assert.equal(midOf(b.offer.sdp, b.sid), mid, b.offer.sdp);
  assert.ok(ssrcOf(b.offer.sdp, b.sid));
  assert.notEqual(ssrcOf(b.offer.sdp, b.sid), ssrcOf(a.offer.sdp, a.sid));
  assert.deepEqual(reused.log.map((e) => [e.track_sid, e.mid, e.reused]), [[a.sid, mid, false], [b.sid, mid, true]]);
  // Before the client answered the removal the m-line may still be sending: a new one.
  const early = await nextCaller(strict, 'reuse-early', { early: true });
  const [ea, eb] = early.callers;
  assert.notEqual(midOf(eb.offer.sdp, eb.sid), midOf(ea.offer.sdp, ea.sid), eb.offer.sdp);
  assert.deepEqual(early.log.map((e) => e.reused), [false, false]);
});

test('an offer left unanswered ends in a leave asking for a full reconnect', async () => {
  const client = await RawClient.connect(impatient.url, await impatient.token('slow', 'negotiation'));
  await client.next('join');
  await client.next('offer');
  const leave = await client.next('leave');
  assert.equal(leave.action, LeaveRequest_Action.RECONNECT);
  assert.equal(leave.reason, DisconnectReason.STATE_MISMATCH);
  assert.equal(await client.closed, 1000);
  const log = (await impatient.control('GET', '/rooms/negotiation/log?type=negotiation_failed')).entries;
  assert.equal(log.length, 1);
});

// The payload types of an m-line, in the offer's order of preference.
const payloadTypes = (section) => (/^m=\S+ \d+ \S+ ([\d ]+)/.exec(section.trim())?.[1] ?? '').trim().split(' ');

// An audio m-line's format list with Opus put first (the rest kept in order).
const opusFirst = (sdp) => sdp.replace(/(\r?\nm=audio \d+ \S+) ([\d ]+)/g, (_, head, types) => {
  const list = types.trim().split(' ');
  return `${head} ${['111', ...list.filter((t) => t !== '111')].join(' ')}`;
});
const sent = (n) => Buffer.from([0xf8, 0xff, 0xfe, n & 0xff]);

// A caller publishing as `uplink` says, and a viewer answering as `downlink` says: what the
// server answered the caller, what it offered the viewer, and what reached the viewer.
async function redCall(room, uplink, downlink) {
  const viewer = await RawClient.connect(strict.url, await strict.token('viewer', room));
  await viewer.next('join');
  await viewer.startSubscriber({ red: downlink !== 'strips' });
  await viewer.answer(1);
  const caller = await RawClient.connect(strict.url, await strict.token('caller', room));
  await caller.next('join');
  await caller.startSubscriber();
  await caller.answer(1);
  const { info, track, answer } = await caller.publishAudio('mic', {
    red: uplink.red, disableRed: uplink.disableRed, editOffer: uplink.opusFirst ? opusFirst : undefined,
  });
  const stop = caller.sendRtp(track);
  const offer = await viewer.answer(2, { editAnswer: downlink === 'behind' ? opusFirst : undefined });
  const [received] = await viewer.until(() => viewer.subscriberTracks.length > 0 && viewer.subscriberTracks);
  // What came on the wire, before werift takes RED apart, and the Opus it gave.
  const { receiver } = viewer.subscriber.getTransceivers().find((t) => t.receiver.track === received);
  const wire = new Set();
  const handle = receiver.handleRTP.bind(receiver);
  receiver.handleRTP = (packet, ...rest) => {
    wire.add(packet.header.payloadType);
    return handle(packet, ...rest);
  };
  const opus = [];
  received.onReceiveRtp.subscribe((packet) => opus.push(packet));
  await viewer.until(() => opus.length >= 20);
  stop();
  const { participants } = await strict.control('GET', `/rooms/${room}/participants`);
  const listed = participants.find((p) => p.identity === 'caller').tracks[0];
  await Promise.all([viewer.close(), caller.close()]);
  return {
    answered: payloadTypes(answer.sdp.split(/\r?\n(?=m=)/).find((m) => m.startsWith('m=audio')) ?? ''),
    mime: listed.mime_type,
    offered: payloadTypes(sectionOf(offer.sdp, info.sid)),
    wire: [...wire],
    opus,
  };
}

test('a caller publishing with RED is answered RED, and its viewers are offered it and hear its Opus', async () => {
  const cases = [
    // uplink, downlink: answered to the caller, the track's codec, offered to the viewer, on the wire
    [{ red: false, disableRed: false }, 'strips', '111', 'audio/opus', ['111'], [111]],
    [{ red: true, disableRed: false }, 'strips', '63', 'audio/red', ['63', '111'], [111]],
    [{ red: true, disableRed: false }, 'keeps', '63', 'audio/red', ['63', '111'], [63]],
    // RED kept behind Opus in the answer: still sent, as the server's own order prefers it.
    [{ red: true, disableRed: false }, 'behind', '63', 'audio/red', ['63', '111'], [63]],
    [{ red: true, disableRed: false, opusFirst: true }, 'strips', '63', 'audio/red', ['63', '111'], [111]],
    [{ red: true, disableRed: true, opusFirst: true }, 'keeps', '111', 'audio/opus', ['111'], [111]],
  ];
  for (const [i, [uplink, downlink, answered, mime, offered, wire]] of cases.entries()) {
    const what = `${JSON.stringify(uplink)} ${downlink}`;
    const call = await redCall(`red-${i}`, uplink, downlink);
    assert.equal(call.answered[0], answered, what);
    assert.equal(call.mime, mime, what);
    assert.deepEqual(call.offered, offered, what);
    assert.deepEqual(call.wire, wire, what);
    // Every packet is the caller's Opus as sent, once each, in order: RED taken apart on the
    // way in, never left wrapped behind an Opus payload type.
    const first = call.opus[0].header.sequenceNumber;
    call.opus.forEach((packet, n) => {
      assert.equal(packet.header.payloadType, 111, what);
      assert.equal(packet.header.sequenceNumber, (first + n) & 0xffff, what);
    });
    const gap = call.opus[0].payload[3];
    call.opus.forEach((packet, n) => assert.deepEqual(packet.payload, sent(gap + n), what));
  }
});
