// The control API: rooms, listing, refusals of bad requests, and the stand-in's own data packets
// and removals as a bare client sees them.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { DisconnectReason, LeaveRequest_Action, ParticipantInfo_State } from '@livekit/protocol';
import { tokenFingerprint } from '../server/session.js';
import { RawClient, useMediaServer } from './raw-client.js';

const server = useMediaServer();

async function call(method, path, body, raw) {
  const res = await fetch(server.control_url + path, {
    method,
    headers: body !== undefined ? { 'Content-Type': 'application/json' } : undefined,
    body: raw ?? (body !== undefined ? JSON.stringify(body) : undefined),
  });
  return [res.status, await res.json()];
}

test('rooms are created, listed and deleted', async () => {
  const [status, created] = await call('POST', '/rooms', { name: 'made' });
  assert.equal(status, 200);
  assert.match(created.sid, /^RM_/);
  assert.deepEqual((await call('POST', '/rooms', { name: 'made' }))[1], created, 'creating again gives the same room');
  const [, listed] = await call('GET', '/rooms');
  assert.deepEqual(listed.rooms.find((r) => r.name === 'made'), { name: 'made', sid: created.sid, num_participants: 0 });
  assert.deepEqual((await call('DELETE', '/rooms/made'))[1], { deleted: 'made' });
  assert.equal((await call('GET', '/rooms'))[1].rooms.some((r) => r.name === 'made'), false);
});

test('bad requests get clear errors', async () => {
  await call('POST', '/rooms', { name: 'here' });
  const client = await RawClient.connect(server.url, await server.token('alice', 'here'));
  await client.next('join');
  const cases = [
    ['GET', '/nothing', undefined, undefined, 404],
    ['PUT', '/rooms', {}, undefined, 405],
    ['POST', '/rooms', undefined, '{not json', 400],
    ['POST', '/rooms', undefined, '[1]', 400],
    ['POST', '/rooms', {}, undefined, 400],
    ['DELETE', '/rooms/nowhere', undefined, undefined, 404],
    ['GET', '/rooms/nowhere/participants', undefined, undefined, 404],
    ['POST', '/rooms/here/data', { topic: 't' }, undefined, 400],
    ['POST', '/rooms/here/data', { payload: 'x', destination_identities: 'alice' }, undefined, 400],
    ['POST', '/rooms/here/participants/nobody/remove', {}, undefined, 404],
    ['POST', '/rooms/here/participants/alice/remove', { reason: 'NO_SUCH_REASON' }, undefined, 400],
    ['POST', '/rooms/here/participants/nobody/drop', undefined, undefined, 404],
    ['POST', '/tokens', { room: 'here' }, undefined, 400],
    ['POST', '/tokens', { identity: 'a', room: 'here', ttl: '1h' }, undefined, 400],
    ['GET', '/rooms/%E0%A4%A/participants', undefined, undefined, 400],
  ];
  for (const [method, path, body, raw, status] of cases) {
    const [got, answer] = await call(method, path, body, raw);
    assert.equal(got, status, `${method} ${path}`);
    assert.equal(typeof answer.error, 'string');
  }
  // None of it touched the participant.
  const [, listed] = await call('GET', '/rooms/here/participants');
  assert.deepEqual(listed.participants.map((p) => p.identity), ['alice']);
  await client.close();
});

test('server packets carry no sender; removal sends a leave with the reason', async () => {
  const alice = await RawClient.connect(server.url, await server.token('alice', 'srv'));
  const aliceJoin = await alice.next('join');
  await alice.startSubscriber();
  await alice.answer(1);
  const bob = await RawClient.connect(server.url, await server.token('bob', 'srv', { name: 'Bob', kind: 'sip' }));
  await bob.next('join');

  const [, { participants }] = await call('GET', '/rooms/srv/participants');
  assert.deepEqual(participants.map((p) => [p.identity, p.name, p.kind, p.sid.slice(0, 3), p.tracks]),
    [['alice', '', 'standard', 'PA_', []], ['bob', 'Bob', 'sip', 'PA_', []]]);
  assert.equal(participants[0].sid, aliceJoin.participant.sid);

  await call('POST', '/rooms/srv/data', { payload_base64: Buffer.from([0, 1, 2]).toString('base64'), reliable: true });
  await alice.until(() => alice.received.length === 1);
  const packet = alice.received[0].packet;
  assert.equal(packet.participantIdentity, '');
  assert.equal(packet.participantSid, '');
  assert.deepEqual([...packet.value.value.payload], [0, 1, 2]);

  await call('POST', '/rooms/srv/participants/bob/remove', { reason: DisconnectReason.USER_REJECTED });
  const leave = await bob.next('leave');
  assert.equal(leave.reason, DisconnectReason.USER_REJECTED);
  assert.equal(leave.action, LeaveRequest_Action.DISCONNECT);
  assert.equal(await bob.closed, 1000);
  const update = await alice.next('update', (u) => u.participants.some((p) => p.state === ParticipantInfo_State.DISCONNECTED));
  assert.equal(update.participants[0].identity, 'bob');
  assert.equal(update.participants[0].disconnectReason, DisconnectReason.USER_REJECTED);

  // A drop cuts the socket: no leave, no close frame.
  await call('POST', '/rooms/srv/participants/alice/drop');
  assert.equal(await alice.closed, 1006);
  assert.equal(alice.all('leave').length, 0);
  await alice.close();
});

test('the log keeps each join: its query values without the token, and where the token came from', async () => {
  const fromQuery = await server.token('alice', 'joins');
  const alice = await RawClient.connect(server.url, fromQuery, { version: '2.1.0', os: 'linux', adaptive_stream: '0' });
  const aliceJoin = await alice.next('join');
  // The header wins over a query token, which is then not used (nor logged).
  const fromHeader = await server.token('bob', 'joins');
  const bob = await RawClient.connect(server.url, fromHeader, { sdk: 'cpp', auto_subscribe: '0', access_token: 'ignored.not.atoken' }, { header: true });
  await bob.next('join');
  await bob.leave();

  const [, { entries }] = await call('GET', '/rooms/joins/log?type=join');
  assert.deepEqual(entries.map(({ at, sid, ...rest }) => rest), [
    { type: 'join', identity: 'alice', token_from: 'query', token: tokenFingerprint(fromQuery),
      query: { protocol: '15', auto_subscribe: '1', sdk: 'js', version: '2.1.0', os: 'linux', adaptive_stream: '0' } },
    { type: 'join', identity: 'bob', token_from: 'header', token: tokenFingerprint(fromHeader),
      query: { protocol: '15', auto_subscribe: '0', sdk: 'cpp' } },
  ], 'kept after bob left');
  assert.equal(entries[0].sid, aliceJoin.participant.sid);
  assert.ok(entries.every((e) => typeof e.at === 'number'));
  const text = JSON.stringify(entries);
  assert.ok(!text.includes(fromQuery) && !text.includes(fromHeader) && !text.includes('ignored'), 'no token in the log');
  await alice.close();
});

test('a resume for a participant the server does not have is answered with a leave asking for a full reconnect', async () => {
  const client = await RawClient.connect(server.url, await server.token('alice', 'resume'), { reconnect: '1', sid: 'PA_gone' });
  const leave = await client.next('leave');
  assert.equal(leave.action, LeaveRequest_Action.RECONNECT);
  assert.equal(client.all('join').length, 0);
  await client.close();
});
