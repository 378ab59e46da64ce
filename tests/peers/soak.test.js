// Twenty reference participants in one room exchange reliable data for 30 s: every packet
// arrives once and in order, nobody is disconnected, and the server ends with its input.
import assert from 'node:assert/strict';
import { once } from 'node:events';
import { after, test } from 'node:test';
import { RoomEvent, dispose } from '@livekit/rtc-node';
import { eventually, join, startMediaServer } from './support.js';

const PARTICIPANTS = 20;
const SECONDS = Number(process.env.SOAK_SECONDS || 30);
const INTERVAL_MS = 500;

after(() => dispose());

test(`${PARTICIPANTS} participants exchange data for ${SECONDS} s`, { timeout: (SECONDS + 240) * 1000 }, async (t) => {
  const server = await startMediaServer();
  const identities = Array.from({ length: PARTICIPANTS }, (_, i) => `p${String(i).padStart(2, '0')}`);
  const rooms = [];
  // A failure part-way still closes the rooms and stops the server, so the process ends.
  t.after(async () => {
    await Promise.all(rooms.map((r) => r.disconnect().catch(() => {})));
    if (server.child.exitCode === null) server.child.kill();
  });
  // One at a time: on a loaded two-core machine the stand-in cannot finish several joins' DTLS
  // handshakes at once within the SDK's connect timeout.
  for (const identity of identities) rooms.push(await join(server, identity, 'soak'));

  // received[to][from] = sequence numbers in arrival order
  const received = new Map(identities.map((to) => [to, new Map(identities.map((from) => [from, []]))]));
  const problems = [];
  rooms.forEach((room, i) => {
    const to = identities[i];
    room.on(RoomEvent.DataReceived, (payload, from) => {
      const { n } = JSON.parse(new TextDecoder().decode(payload));
      received.get(to).get(from.identity).push(n);
    });
    room.on(RoomEvent.Disconnected, (reason) => problems.push(`${to} disconnected (${reason})`));
    room.on(RoomEvent.Reconnecting, () => problems.push(`${to} reconnecting`));
  });
  await eventually(() => rooms.every((r) => r.remoteParticipants.size === PARTICIPANTS - 1), 30000);

  const sent = new Map(identities.map((id) => [id, 0]));
  const end = Date.now() + SECONDS * 1000;
  await Promise.all(rooms.map(async (room, i) => {
    const from = identities[i];
    // Spread the senders over the interval.
    await new Promise((resolve) => setTimeout(resolve, (INTERVAL_MS * i) / PARTICIPANTS));
    while (Date.now() < end) {
      const n = sent.get(from) + 1;
      await room.localParticipant.publishData(new TextEncoder().encode(JSON.stringify({ n })), { reliable: true, topic: 'soak' });
      sent.set(from, n);
      await new Promise((resolve) => setTimeout(resolve, INTERVAL_MS));
    }
  }));

  const complete = () => identities.every((to) => identities.every((from) => (
    from === to || received.get(to).get(from).length >= sent.get(from))));
  await eventually(complete, 30000).catch(() => {});
  for (const to of identities) {
    for (const from of identities) {
      if (from === to) continue;
      const expected = Array.from({ length: sent.get(from) }, (_, k) => k + 1);
      assert.deepEqual(received.get(to).get(from), expected, `${from} -> ${to}`);
    }
  }
  assert.deepEqual(problems, []);
  const total = [...sent.values()].reduce((a, b) => a + b, 0);
  console.log(`# ${total} packets sent, ${total * (PARTICIPANTS - 1)} delivered`);

  await Promise.all(rooms.map((r) => r.disconnect()));
  // Closing its input is enough to stop the server.
  const exited = once(server.child, 'exit');
  server.child.stdin.end();
  const [code] = await exited;
  assert.equal(code, 0);
});
