// Where the stand-in behaves as a LiveKit server does rather than as kindly as it could: a data
// m-line on port 0 refused as older servers do, inactive m-lines taken again for a new track, an
// unanswered offer ending in a full reconnect.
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

// A viewer hears caller A, A leaves, caller B publishes: the m-line B arrives on.
async function nextCaller(server, room) {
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
    const offer = await viewer.answer(++answered);
    callers.push({ sid: info.sid, offer });
    if (identity === 'a') {
      await caller.leave();
      const inactive = await viewer.answer(++answered);
      assert.match(inactive.sdp, /a=inactive/);
    } else {
      await caller.close();
    }
  }
  const log = (await server.control('GET', `/rooms/${room}/log?identity=viewer&type=subscribe`)).entries;
  await viewer.close();
  return { callers, log };
}

test('a new track takes the inactive m-line again, with a new SSRC', async () => {
  const reused = await nextCaller(strict, 'reuse');
  const [a, b] = reused.callers;
  const mid = midOf(a.offer.sdp, a.sid);
  assert.ok(mid, a.offer.sdp);
  assert.equal(midOf(b.offer.sdp, b.sid), mid, b.offer.sdp);
  assert.ok(ssrcOf(b.offer.sdp, b.sid));
  assert.notEqual(ssrcOf(b.offer.sdp, b.sid), ssrcOf(a.offer.sdp, a.sid));
  assert.deepEqual(reused.log.map((e) => [e.track_sid, e.mid, e.reused]), [[a.sid, mid, false], [b.sid, mid, true]]);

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

test('a track published with RED is offered to subscribers with RED first; one that strips it gets Opus', async () => {
  for (const [disableRed, offered] of [[false, ['63', '111']], [true, ['111']]]) {
    const room = `red-${disableRed}`;
    const viewer = await RawClient.connect(strict.url, await strict.token('viewer', room));
    await viewer.next('join');
    await viewer.startSubscriber();
    await viewer.answer(1);
    const caller = await RawClient.connect(strict.url, await strict.token('caller', room));
    await caller.next('join');
    await caller.startSubscriber();
    await caller.answer(1);
    const { info, track } = await caller.publishAudio('mic', { disableRed });
    const stop = caller.sendRtp(track);
    // The viewer's peer has Opus alone, so its answer strips RED.
    const offer = await viewer.answer(2);
    const section = sectionOf(offer.sdp, info.sid);
    assert.deepEqual(payloadTypes(section), offered, section);
    if (!disableRed) assert.match(section, /a=rtpmap:63 red\/48000\/2\r?\n/);
    if (!disableRed) assert.match(section, /a=fmtp:63 111\/111\r?\n/);
    const [received] = await viewer.until(() => viewer.subscriberTracks.length > 0 && viewer.subscriberTracks);
    const packet = await new Promise((resolve) => received.onReceiveRtp.once(resolve));
    assert.equal(packet.header.payloadType, 111);
    stop();
    await Promise.all([viewer.close(), caller.close()]);
  }
});
