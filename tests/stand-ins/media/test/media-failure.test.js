// When the media to a client fails, as a LiveKit server handles it: the failure declared after a
// silence, the client asked to resume, the participant closed when no resume comes; a normal
// close without a leave keeps a participant whose media connected; tokens refreshed; offer ids
// from a random start; the last reliable sequence in a resume's answer. Timings are shortened
// here; the defaults are the server's (10 s + 5 s, 5 s cleanup, 5 minutes between tokens).
import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  DataPacket, DisconnectReason, LeaveRequest_Action, ParticipantInfo_State, UserPacket,
} from '@livekit/protocol';
import { TokenVerifier } from 'livekit-server-sdk';
import { tokenFingerprint } from '../server/session.js';
import { eventually, RawClient, useMediaServer } from './raw-client.js';

const timings = ['--ice-disconnected-ms', '2000', '--ice-failed-ms', '1000', '--ice-keepalive-ms', '250',
  '--disconnect-cleanup-ms', '5000', '--token-refresh-ms', '600'];
const server = useMediaServer(timings);
const kind = useMediaServer([...timings, '--close-on-normal-socket-close']);

const participants = async (target, room) => (await target.control('GET', `/rooms/${room}/participants`)).participants;
const log = async (target, room, type) => (await target.control('GET', `/rooms/${room}/log?type=${type}`)).entries;

// A client whose subscriber connection is up (the server has seen its media connect).
async function joined(target, room, identity = 'alice') {
  const client = await RawClient.connect(target.url, await target.token(identity, room));
  const join = await client.next('join');
  await client.startSubscriber();
  await client.answer(1);
  await eventually(async () => (await participants(target, room)).some((p) => p.identity === identity && p.state === 'active'));
  return { client, sid: join.participant.sid };
}

const resume = async (target, room, sid, token) => RawClient.connect(target.url, token ?? await target.token('alice', room),
  { reconnect: '1', sid });

test('a stalled path fails after the ICE timeouts: leave RESUME, close 1000, participant gone, resume refused', async () => {
  const { client, sid } = await joined(server, 'failed');
  // Nothing is heard meanwhile: the server's own checks keep an idle client alive.
  await new Promise((resolve) => setTimeout(resolve, 3500));
  assert.equal((await log(server, 'failed', 'media_failed')).length, 0, 'an idle client is not a failed one');

  await server.control('POST', '/rooms/failed/participants/alice/stall', { ms: 20000 });
  const leave = await client.next('leave', () => true, 0, 10000);
  assert.equal(leave.action, LeaveRequest_Action.RESUME);
  assert.equal(leave.reason, DisconnectReason.CONNECTION_TIMEOUT);
  assert.equal(await client.closed, 1000);
  const [stall] = await log(server, 'failed', 'stall');
  const [failed] = await log(server, 'failed', 'media_failed');
  assert.ok(failed.at - stall.at >= 3000 - 300, `failed ${failed.at - stall.at} ms after the stall`);

  await eventually(async () => (await participants(server, 'failed')).length === 0, 20000);
  const refused = await resume(server, 'failed', sid);
  const again = await refused.next('leave');
  assert.equal(again.action, LeaveRequest_Action.RECONNECT);
  assert.equal(again.reason, DisconnectReason.STATE_MISMATCH);
  assert.equal(refused.all('reconnect').length, 0);
  await Promise.all([client.close(), refused.close()]);
});

test('a resume within the cleanup time keeps the participant and says the last reliable sequence', async () => {
  const { client, sid } = await joined(server, 'kept');
  await client.publishAudio();
  await client.until(() => client.reliable.readyState === 'open');
  for (const sequence of [3, 7]) {
    const packet = new DataPacket({ sequence, value: { case: 'user', value: new UserPacket({ payload: new Uint8Array([1]) }) } });
    client.reliable.send(Buffer.from(packet.toBinary()));
  }
  await eventually(async () => (await server.control('GET', '/rooms/kept/log?type=data')).entries.length === 2);
  await server.control('POST', '/rooms/kept/participants/alice/stall', { ms: 20000 });
  await client.next('leave', (l) => l.action === LeaveRequest_Action.RESUME, 0, 10000);
  const leftAt = Date.now();
  const resumed = await resume(server, 'kept', sid);
  const answer = await resumed.next('reconnect');
  assert.equal(answer.lastMessageSeq, 7);
  assert.equal((await participants(server, 'kept'))[0].sid, sid);
  // The cleanup (5 s after the failure) was called off: the participant outlives it.
  await new Promise((resolve) => setTimeout(resolve, leftAt + 5500 - Date.now()));
  assert.equal((await participants(server, 'kept')).length, 1);
  await Promise.all([client.close(), resumed.close()]);
});

test('a resume whose ICE restart fails: the reconnect, then a leave asking for a full reconnect; the next resume refused', async () => {
  const { client, sid } = await joined(server, 'restart-fails');
  const bob = await RawClient.connect(server.url, await server.token('bob', 'restart-fails'));
  await bob.next('join');
  await server.control('POST', '/rooms/restart-fails/participants/alice/fail_restart');
  client.ws.terminate();
  const resumed = await resume(server, 'restart-fails', sid);
  await resumed.next('reconnect');
  await resumed.next('update');
  const leave = await resumed.next('leave');
  assert.equal(leave.action, LeaveRequest_Action.RECONNECT);
  assert.equal(leave.reason, DisconnectReason.STATE_MISMATCH);
  assert.equal(await resumed.closed, 1000);
  assert.equal(resumed.all('offer').length, 0, 'no ICE restart offer');
  // The participant is closed, as the others see.
  const gone = (p) => p.identity === 'alice' && p.state === ParticipantInfo_State.DISCONNECTED;
  await bob.next('update', (u) => u.participants.some(gone));
  assert.equal((await log(server, 'restart-fails', 'restart_failed')).length, 1);
  const refused = await resume(server, 'restart-fails', sid);
  assert.equal((await refused.next('leave')).action, LeaveRequest_Action.RECONNECT);
  assert.equal((await log(server, 'restart-fails', 'resume_refused')).length, 1);
  await Promise.all([bob.close(), refused.close()]);
});

test('a normal close without a leave keeps a participant whose media connected, until its media fails', async () => {
  for (const [target, keeps] of [[server, true], [kind, false]]) {
    const { client } = await joined(target, 'no-leave');
    client.ws.close(1000);
    await eventually(async () => (await log(target, 'no-leave', 'signal_closed')).length > 0);
    assert.equal((await participants(target, 'no-leave')).length, keeps ? 1 : 0);
    await client.subscriber.close();
    await eventually(async () => (await participants(target, 'no-leave')).length === 0, 20000);
  }
});

test('a fresh token after the join and at each interval; a resume may use it', async () => {
  const { client, sid } = await joined(server, 'refresh');
  const first = await client.next('refreshToken');
  const second = await client.next('refreshToken', (t) => t !== first);
  for (const token of [first, second]) {
    const claims = await new TokenVerifier(server.api_key, server.api_secret).verify(token);
    assert.equal(claims.sub, 'alice');
    assert.equal(claims.video.room, 'refresh');
    assert.equal(claims.video.roomJoin, true);
    assert.ok(claims.exp * 1000 > Date.now() + 9 * 60_000, 'valid for ten minutes at least');
  }
  // (Two minted within the same second are the same token.)
  const logged = (await log(server, 'refresh', 'refresh_token')).map((e) => e.token);
  assert.equal(logged[0], tokenFingerprint(first));
  assert.ok(logged.includes(tokenFingerprint(second)));

  client.ws.terminate();
  const resumed = await resume(server, 'refresh', sid, second);
  await resumed.next('reconnect');
  const [entry] = await log(server, 'refresh', 'resume');
  assert.equal(entry.token, tokenFingerprint(second));
  // And again after the resume, on the new socket.
  await resumed.next('refreshToken');
  await Promise.all([client.close(), resumed.close()]);
});

test('offer ids start at a random number from 1 to 256 and go up by one', async () => {
  const firsts = [];
  for (let n = 0; n < 5; n += 1) {
    const client = await RawClient.connect(server.url, await server.token(`viewer-${n}`, 'offer-ids'));
    await client.next('join');
    const offer = await client.next('offer');
    assert.ok(offer.id >= 1 && offer.id <= 256, `first offer id ${offer.id}`);
    firsts.push(offer.id);
    if (n === 0) {
      await client.startSubscriber();
      await client.answer(1);
      const caller = await RawClient.connect(server.url, await server.token('caller', 'offer-ids'));
      await caller.next('join');
      await caller.startSubscriber();
      await caller.answer(1);
      const { track } = await caller.publishAudio();
      const stop = caller.sendRtp(track);
      const next = await client.answer(2);
      assert.equal(next.id, offer.id + 1);
      stop();
      await caller.close();
    }
    await client.close();
  }
  assert.ok(new Set(firsts).size > 1, `first ids ${firsts}`);
});
