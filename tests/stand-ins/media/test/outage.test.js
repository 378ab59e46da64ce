// A participant's network outage, by identity, as a bare client meets it: the media dead both
// ways on every session the identity has or makes (a full rejoin does not escape it), the
// signalling passed or held both ways and then delivered in order (a resume on a new socket does
// not end it), new connections passed, reset or held until the network is back.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { LeaveRequest_Action } from '@livekit/protocol';
import { WebSocket } from 'ws';
import { eventually, RawClient, useMediaServer } from './raw-client.js';

const timings = ['--ice-disconnected-ms', '2000', '--ice-failed-ms', '1000', '--ice-keepalive-ms', '250',
  '--disconnect-cleanup-ms', '5000'];
const server = useMediaServer(timings);

const participants = async (room) => (await server.control('GET', `/rooms/${room}/participants`)).participants;
const log = async (room, type) => (await server.control('GET', `/rooms/${room}/log?type=${type}`)).entries;
const outage = (room, body) => server.control('POST', `/rooms/${room}/participants/alice/outage`, body);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function joined(room, query = {}) {
  const client = await RawClient.connect(server.url, await server.token('alice', room), query);
  const join = await client.next('join');
  await client.startSubscriber();
  await client.answer(1);
  await eventually(async () => (await participants(room)).some((p) => p.identity === 'alice' && p.state === 'active'));
  return { client, sid: join.participant.sid };
}

// Settles to whether the upgrade was answered within `ms` ('open'), refused, or not answered.
function connectOutcome(url, token, ms) {
  return new Promise((resolve) => {
    const ws = new WebSocket(`${url}/rtc?${new URLSearchParams({ protocol: '15', access_token: token })}`);
    const timer = setTimeout(() => { ws.terminate(); resolve('no answer'); }, ms);
    const done = (what) => { clearTimeout(timer); ws.terminate(); resolve(what); };
    ws.once('open', () => done('open'));
    ws.once('error', () => done('reset'));
  });
}

test('an outage outlives a full rejoin: the new session fails its media as the old one did', async () => {
  const { client } = await joined('rejoin');
  await outage('rejoin', { ms: 30000 });
  // The old session's media fails under it (signalling passes: the leave arrives).
  await client.next('leave', (l) => l.action === LeaveRequest_Action.RESUME, 0, 10000);
  await client.close();
  // A full rejoin meets the same dead network: its subscriber never connects.
  const again = await RawClient.connect(server.url, await server.token('alice', 'rejoin'));
  await again.next('join');
  await again.startSubscriber();
  await again.answer(1);
  await sleep(3000);
  const alice = (await participants('rejoin')).find((p) => p.identity === 'alice');
  assert.notEqual(alice?.state, 'active', 'the rejoined session connected through the outage');
  await again.close();
});

test('held signalling reaches neither end until the outage ends, then all of it in order', async () => {
  const { client } = await joined('held');
  await outage('held', { ms: 1500, signal: 'hold' });
  const sentAt = Date.now();
  client.ping(1);
  client.ping(2);
  const first = await client.next('pongResp', () => true, 0, 5000);
  assert.ok(Date.now() - sentAt >= 1300, `a pong came ${Date.now() - sentAt} ms after the ping`);
  assert.ok(first !== undefined);
  await eventually(() => client.all('pongResp').length === 2);
  await client.close();
});

test('new connections through an outage: passed, reset, or held until it ends', async () => {
  await joined('connect');
  const token = await server.token('alice', 'connect');
  for (const [n, [connect, expected]] of [['pass', 'open'], ['reset', 'reset'], ['hold', 'no answer']].entries()) {
    await outage('connect', { ms: 2500, connect });
    assert.equal(await connectOutcome(server.url, token, 1500), expected, connect);
    await eventually(async () => (await log('connect', 'outage_end')).length > n, 10000);
  }
  // Held, then answered once the network is back.
  await outage('connect', { ms: 1000, connect: 'hold' });
  const startedAt = Date.now();
  assert.equal(await connectOutcome(server.url, token, 5000), 'open');
  assert.ok(Date.now() - startedAt >= 800, 'a held connection was answered during the outage');
});

test('a stall with the signalling is a dead network: new connections wait for it too', async () => {
  await joined('stall');
  await server.control('POST', '/rooms/stall/participants/alice/stall', { ms: 2500, signal: true });
  const token = await server.token('alice', 'stall');
  assert.equal(await connectOutcome(server.url, token, 1000), 'no answer');
  await eventually(async () => (await log('stall', 'outage_end')).length > 0, 10000);
  assert.equal(await connectOutcome(server.url, token, 3000), 'open');
});

test('a resume through a held outage does not end it', async () => {
  const { client, sid } = await joined('resume');
  await outage('resume', { ms: 2500, signal: 'hold', connect: 'pass' });
  client.ws.terminate();
  const resumed = await RawClient.connect(server.url, await server.token('alice', 'resume'), { reconnect: '1', sid });
  const startedAt = Date.now();
  await resumed.next('reconnect', () => true, 0, 6000);
  assert.ok(Date.now() - startedAt >= 1500, 'the resume ended the hold');
  await resumed.close();
});

test('bad outage requests are refused', async () => {
  await joined('bad');
  for (const body of [{}, { ms: -1 }, { ms: 100, signal: 'drop' }, { ms: 100, connect: 'later' }]) {
    await assert.rejects(outage('bad', body), /400/, JSON.stringify(body));
  }
  await assert.rejects(server.control('POST', '/rooms/nowhere/participants/alice/outage', { ms: 100 }), /404/);
});
