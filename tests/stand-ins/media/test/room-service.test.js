// LiveKit's server API through livekit-server-sdk's own RoomServiceClient, as an engine drives the
// rooms: rooms made and listed, server data with no sender, mute, removal, and the refusals a
// LiveKit server gives (wrong key, missing grant, another room's admin).
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { AccessToken, RoomServiceClient } from 'livekit-server-sdk';
import { DataPacket_Kind, DisconnectReason } from '@livekit/protocol';
import { eventually, RawClient, useMediaServer } from './raw-client.js';
import { spawnMediaServer } from './spawn.js';

const server = useMediaServer();
const service = () => new RoomServiceClient(server.http_url, server.api_key, server.api_secret);

async function status(promise) {
  try {
    await promise;
    return 200;
  } catch (err) {
    return err.status;
  }
}

test('rooms are made, listed and deleted through the room service', async () => {
  const rooms = service();
  const made = await rooms.createRoom({ name: 'svc-made' });
  assert.equal(made.name, 'svc-made');
  assert.match(made.sid, /^RM_/);
  assert.ok((await rooms.listRooms()).some((r) => r.name === 'svc-made'));
  assert.deepEqual((await rooms.listRooms(['svc-made'])).map((r) => r.name), ['svc-made']);
  await rooms.deleteRoom('svc-made');
  assert.equal((await rooms.listRooms(['svc-made'])).length, 0);
  assert.equal(await status(rooms.deleteRoom('svc-made')), 404);
});

test('server data reaches the room with no sender; participants are listed, muted and removed', async () => {
  const rooms = service();
  const alice = await RawClient.connect(server.url, await server.token('alice', 'svc'));
  await alice.next('join');
  await alice.startSubscriber();
  await alice.answer(1);
  const bob = await RawClient.connect(server.url, await server.token('sip_bob', 'svc'));
  await bob.next('join');

  assert.deepEqual((await rooms.listParticipants('svc')).map((p) => p.identity), ['alice', 'sip_bob']);
  assert.equal((await rooms.getParticipant('svc', 'sip_bob')).identity, 'sip_bob');

  await rooms.sendData('svc', new TextEncoder().encode('{"type":"ring"}'), DataPacket_Kind.RELIABLE,
    { destinationIdentities: ['alice'] });
  await alice.until(() => alice.received.length === 1);
  const packet = alice.received[0].packet;
  assert.equal(packet.participantIdentity, '');
  assert.equal(Buffer.from(packet.value.value.payload).toString(), '{"type":"ring"}');

  assert.equal(await status(rooms.mutePublishedTrack('svc', 'alice', 'TR_none', true)), 404);

  await rooms.removeParticipant('svc', 'sip_bob');
  const leave = await bob.next('leave');
  assert.equal(leave.reason, DisconnectReason.PARTICIPANT_REMOVED);
  assert.equal(await status(rooms.removeParticipant('svc', 'sip_bob')), 404);
  await alice.close();
});

test('calls are refused as a LiveKit server refuses them', async () => {
  const wrongSecret = new RoomServiceClient(server.http_url, server.api_key, 'not-the-secret');
  assert.equal(await status(wrongSecret.listRooms()), 401);

  // A token without the admin grant for the room, and one for another room.
  const call = async (grant, method, body) => {
    const at = new AccessToken(server.api_key, server.api_secret, { identity: 'engine', ttl: '1m' });
    at.addGrant(grant);
    const res = await fetch(`${server.http_url}/twirp/livekit.RoomService/${method}`, {
      method: 'POST',
      headers: { Authorization: `Bearer ${await at.toJwt()}`, 'Content-Type': 'application/json' },
      body: JSON.stringify(body),
    });
    if (res.status !== 200) assert.equal(typeof (await res.json()).code, 'string');
    return res.status;
  };
  await service().createRoom({ name: 'svc-guarded' });
  assert.equal(await call({ roomJoin: true, room: 'svc-guarded' }, 'ListParticipants', { room: 'svc-guarded' }), 403);
  assert.equal(await call({ roomAdmin: true, room: 'elsewhere' }, 'ListParticipants', { room: 'svc-guarded' }), 403);
  assert.equal(await call({ roomAdmin: true, room: 'svc-guarded' }, 'ListParticipants', { room: 'svc-guarded' }), 200);
  assert.equal(await call({ roomList: true }, 'CreateRoom', { name: 'x' }), 403);
  assert.equal(await call({ roomAdmin: true, room: 'svc-guarded' }, 'NoSuchMethod', {}), 404);
});

test('a mute from the server API reaches the publisher; an unmute only where the room allows it', async () => {
  const allowing = await spawnMediaServer(['--remote-unmute']);
  try {
    for (const [target, unmuteStatus] of [[server, 412], [allowing, 200]]) {
      const rooms = new RoomServiceClient(target.http_url, target.api_key, target.api_secret);
      const alice = await RawClient.connect(target.url, await target.token('alice', 'svc-mute'));
      await alice.next('join');
      await alice.startSubscriber();
      await alice.answer(1);
      const { info, track } = await alice.publishAudio();
      const stop = alice.sendRtp(track);
      // The track counts once its RTP is bound to it.
      await eventually(async () => (await target.control('GET', '/rooms/svc-mute/participants'))
        .participants[0].tracks.length === 1);
      assert.equal(await status(rooms.mutePublishedTrack('svc-mute', 'alice', info.sid, true)), 200);
      const muted = await alice.next('mute', (m) => m.muted);
      assert.equal(muted.sid, info.sid);
      assert.equal(await status(rooms.mutePublishedTrack('svc-mute', 'alice', info.sid, false)), unmuteStatus);
      if (unmuteStatus === 200) await alice.next('mute', (m) => !m.muted);
      else assert.equal(alice.all('mute').filter((m) => !m.muted).length, 0);
      stop();
      await alice.close();
    }
  } finally {
    await allowing.stop();
  }
});
