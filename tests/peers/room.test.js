// Two and three reference participants in one room on the media stand-in: joins and leaves,
// data, server packets, DTMF, mute, removal, and an abrupt drop resumed or rejoined.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import {
  AudioSource, DisconnectReason, LocalAudioTrack, RoomEvent, TrackPublishOptions, TrackSource,
} from '@livekit/rtc-node';
import { eventually, join, setMuted, useMediaServer, waitFor } from './support.js';

const encode = (text) => new TextEncoder().encode(text);
const decode = (bytes) => new TextDecoder().decode(bytes);

const server = useMediaServer();

// Every test gets its own room, and leaves nobody behind.
let roomCount = 0;
async function roomWith(...identities) {
  roomCount += 1;
  const name = `room-${roomCount}`;
  const rooms = [];
  for (const identity of identities) rooms.push(await join(server, identity, name));
  return { name, rooms };
}
async function leaveAll(rooms) {
  await Promise.all(rooms.map((r) => r.disconnect().catch(() => {})));
}

describe('two participants', { timeout: 60000 }, () => {
  test('each sees the other join and leave with its identity', async () => {
    const alice = await join(server, 'alice', 'joins');
    const bobJoined = waitFor(alice, RoomEvent.ParticipantConnected);
    const bob = await join(server, 'bob', 'joins');
    assert.deepEqual([...bob.remoteParticipants.keys()], ['alice']);
    const [seen] = await bobJoined;
    assert.equal(seen.identity, 'bob');
    assert.match(seen.sid, /^PA_/);

    const aliceLeft = waitFor(bob, RoomEvent.ParticipantDisconnected);
    await alice.disconnect();
    const [gone] = await aliceLeft;
    assert.equal(gone.identity, 'alice');
    assert.equal(gone.disconnectReason, DisconnectReason.CLIENT_INITIATED);
    await eventually(async () => {
      const { participants } = await server.control('GET', '/rooms/joins/participants');
      return participants.length === 1 && participants[0].identity === 'bob';
    });
    await bob.disconnect();
  });

  test('reliable data both ways carries identity and topic, and is logged', async () => {
    const { name, rooms: [alice, bob] } = await roomWith('alice', 'bob');
    const atBob = waitFor(bob, RoomEvent.DataReceived);
    await alice.localParticipant.publishData(encode('{"n":1}'), { reliable: true, topic: 'chat' });
    const [payload, from, , topic] = await atBob;
    assert.equal(decode(payload), '{"n":1}');
    assert.equal(from.identity, 'alice');
    assert.equal(topic, 'chat');

    const atAlice = waitFor(alice, RoomEvent.DataReceived);
    await bob.localParticipant.publishData(encode('{"n":2}'), { reliable: true, topic: 'reply' });
    const [payload2, from2, , topic2] = await atAlice;
    assert.equal(decode(payload2), '{"n":2}');
    assert.equal(from2.identity, 'bob');
    assert.equal(topic2, 'reply');

    const { entries } = await server.control('GET', `/rooms/${name}/log?type=data`);
    assert.deepEqual(entries.map((e) => [e.identity, e.topic, e.payload, e.kind]), [
      ['alice', 'chat', '{"n":1}', 'reliable'],
      ['bob', 'reply', '{"n":2}', 'reliable'],
    ]);
    await leaveAll([alice, bob]);
  });

  test('a packet from the server arrives with no participant, to everyone or to one identity', async () => {
    const { name, rooms: [alice, bob, carol] } = await roomWith('alice', 'bob', 'carol');
    const received = { alice: [], bob: [], carol: [] };
    for (const [identity, r] of Object.entries({ alice, bob, carol })) {
      r.on(RoomEvent.DataReceived, (payload, from, _kind, topic) => {
        received[identity].push([decode(payload), from?.identity, topic]);
      });
    }
    await server.control('POST', `/rooms/${name}/data`, { payload: 'to bob', topic: 'signal', destination_identities: ['bob'] });
    await server.control('POST', `/rooms/${name}/data`, { payload: 'to all', topic: 'signal' });
    await eventually(() => received.alice.length === 1 && received.bob.length === 2 && received.carol.length === 1);
    assert.deepEqual(received.bob, [['to bob', undefined, 'signal'], ['to all', undefined, 'signal']]);
    assert.deepEqual(received.alice, [['to all', undefined, 'signal']]);

    // A participant's packet with destinations reaches only them.
    await alice.localParticipant.publishData(encode('just carol'), { reliable: true, destination_identities: ['carol'] });
    await eventually(() => received.carol.length === 2);
    assert.deepEqual(received.carol[1], ['just carol', 'alice', undefined]);
    await server.control('POST', `/rooms/${name}/data`, { payload: 'marker' });
    await eventually(() => received.bob.length === 3);
    assert.deepEqual(received.bob.map(([p]) => p), ['to bob', 'to all', 'marker']);
    await leaveAll([alice, bob, carol]);
  });

  test('SIP DTMF digits arrive with their codes and are logged', async () => {
    const { name, rooms: [sip, agent] } = await roomWith('sip_caller', 'agent');
    const digits = [];
    agent.on(RoomEvent.DtmfReceived, (code, digit, from) => digits.push([code, digit, from.identity]));
    for (const [code, digit] of [[0, '0'], [9, '9'], [10, '*'], [11, '#']]) {
      await sip.localParticipant.publishDtmf(code, digit);
    }
    await eventually(() => digits.length === 4);
    assert.deepEqual(digits, [[0, '0', 'sip_caller'], [9, '9', 'sip_caller'], [10, '*', 'sip_caller'], [11, '#', 'sip_caller']]);
    const { entries } = await server.control('GET', `/rooms/${name}/log?type=dtmf`);
    assert.deepEqual(entries.map((e) => [e.identity, e.code, e.digit]),
      [['sip_caller', 0, '0'], ['sip_caller', 9, '9'], ['sip_caller', 10, '*'], ['sip_caller', 11, '#']]);
    await leaveAll([sip, agent]);
  });

  test('mute on the publisher is seen by the other and listed by the server', async () => {
    const { name, rooms: [alice, bob] } = await roomWith('alice', 'bob');
    const source = new AudioSource(48000, 1);
    const track = LocalAudioTrack.createAudioTrack('microphone', source);
    const subscribed = waitFor(bob, RoomEvent.TrackSubscribed);
    const publication = await alice.localParticipant.publishTrack(
      track, new TrackPublishOptions({ source: TrackSource.SOURCE_MICROPHONE }));
    assert.match(publication.sid, /^TR_/);
    await subscribed;

    const muted = waitFor(bob, RoomEvent.TrackMuted);
    setMuted(track, true);
    const [mutedPublication, mutedBy] = await muted;
    assert.equal(mutedPublication.sid, publication.sid);
    assert.equal(mutedBy.identity, 'alice');
    const listed = await server.control('GET', `/rooms/${name}/participants`);
    const aliceListed = listed.participants.find((p) => p.identity === 'alice');
    assert.deepEqual(aliceListed.tracks.map((t) => [t.sid, t.type, t.source, t.muted]),
      [[publication.sid, 'audio', 'microphone', true]]);

    const unmuted = waitFor(bob, RoomEvent.TrackUnmuted);
    setMuted(track, false);
    await unmuted;
    const { entries } = await server.control('GET', `/rooms/${name}/log?type=mute&identity=alice`);
    assert.deepEqual(entries.map((e) => [e.track_sid, e.muted]), [[publication.sid, true], [publication.sid, false]]);
    await leaveAll([alice, bob]);
    await track.close();
  });
});

describe('the server ends sessions', { timeout: 60000 }, () => {
  test('removal gives the removed SDK and the others its reason', async () => {
    const { name, rooms: [alice, bob] } = await roomWith('alice', 'bob');
    const disconnected = waitFor(alice, RoomEvent.Disconnected);
    const seenByBob = waitFor(bob, RoomEvent.ParticipantDisconnected);
    await server.control('POST', `/rooms/${name}/participants/alice/remove`, {});
    assert.equal((await disconnected)[0], DisconnectReason.PARTICIPANT_REMOVED);
    const [gone] = await seenByBob;
    assert.equal(gone.identity, 'alice');
    assert.equal(gone.disconnectReason, DisconnectReason.PARTICIPANT_REMOVED);

    // Another reason by name.
    const bobDisconnected = waitFor(bob, RoomEvent.Disconnected);
    await server.control('POST', `/rooms/${name}/participants/bob/remove`, { reason: 'ROOM_CLOSED' });
    assert.equal((await bobDisconnected)[0], DisconnectReason.ROOM_CLOSED);
  });

  test('deleting the room disconnects everyone with ROOM_DELETED', async () => {
    const { name, rooms: [alice, bob] } = await roomWith('alice', 'bob');
    const reasons = Promise.all([alice, bob].map((r) => waitFor(r, RoomEvent.Disconnected)));
    await server.control('DELETE', `/rooms/${name}`);
    assert.deepEqual((await reasons).map(([reason]) => reason),
      [DisconnectReason.ROOM_DELETED, DisconnectReason.ROOM_DELETED]);
  });

  test('a cut socket is resumed: same participant, nobody sees a leave, data both ways', async () => {
    const { name, rooms: [alice, bob] } = await roomWith('alice', 'bob');
    const sid = bob.localParticipant.sid;
    const exchange = async (text) => {
      const atBob = waitFor(bob, RoomEvent.DataReceived);
      await alice.localParticipant.publishData(encode(`${text} to bob`), { reliable: true });
      assert.equal(decode((await atBob)[0]), `${text} to bob`);
      const atAlice = waitFor(alice, RoomEvent.DataReceived);
      await bob.localParticipant.publishData(encode(`${text} to alice`), { reliable: true });
      assert.equal(decode((await atAlice)[0]), `${text} to alice`);
    };
    // Resumable once the media is up, as on LiveKit.
    await exchange('before');
    const reconnecting = waitFor(bob, RoomEvent.Reconnecting);
    const reconnected = waitFor(bob, RoomEvent.Reconnected, () => true, 30000);
    const seen = [];
    alice.on(RoomEvent.ParticipantDisconnected, (p) => seen.push(`left ${p.identity}`));
    alice.on(RoomEvent.ParticipantConnected, (p) => seen.push(`joined ${p.identity}`));
    await server.control('POST', `/rooms/${name}/participants/bob/drop`);
    await reconnecting;
    await reconnected;
    assert.equal(bob.localParticipant.sid, sid);
    const { entries } = await server.control('GET', `/rooms/${name}/log?identity=bob`);
    assert.deepEqual(entries.filter((e) => ['join', 'resume'].includes(e.type)).map((e) => [e.type, e.sid]),
      [['join', sid], ['resume', sid]]);

    await exchange('after');
    assert.deepEqual(seen, []);
    await leaveAll([alice, bob]);
  });

  test('a drop without resume: the SDK rejoins in full, the others see it leave and come back', async () => {
    const { name, rooms: [alice, bob] } = await roomWith('alice', 'bob');
    const reconnecting = waitFor(bob, RoomEvent.Reconnecting);
    const reconnected = waitFor(bob, RoomEvent.Reconnected, () => true, 30000);
    const left = waitFor(alice, RoomEvent.ParticipantDisconnected);
    const back = waitFor(alice, RoomEvent.ParticipantConnected, () => true, 30000);
    await server.control('POST', `/rooms/${name}/participants/bob/drop`, { resume: false });
    await reconnecting;
    const [gone] = await left;
    assert.equal(gone.identity, 'bob');
    assert.equal(gone.disconnectReason, DisconnectReason.SIGNAL_CLOSE);
    await reconnected;
    assert.equal((await back)[0].identity, 'bob');

    // The new session works.
    const atBob = waitFor(bob, RoomEvent.DataReceived);
    await alice.localParticipant.publishData(encode('after the drop'), { reliable: true });
    assert.equal(decode((await atBob)[0]), 'after the drop');
    await leaveAll([alice, bob]);
  });
});
