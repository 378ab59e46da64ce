// A delay spike on the way to one participant, as a network makes one: its RTP held for a while,
// then delivered all at once, in order, nothing lost; the others' RTP untouched.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { eventually, RawClient, useMediaServer } from './raw-client.js';

const server = useMediaServer();

// A subscriber of the speaker's track, with the arrival of each packet it receives.
async function listener(room, identity) {
  const client = await RawClient.connect(server.url, await server.token(identity, room));
  await client.next('join');
  await client.startSubscriber();
  await client.answer(1);
  const arrivals = [];
  client.answer(2).then(async () => {
    const [track] = await client.until(() => client.subscriberTracks.length === 1 && client.subscriberTracks);
    track.onReceiveRtp.subscribe((rtp) => arrivals.push({ at: performance.now(), seq: rtp.header.sequenceNumber }));
  });
  return { client, arrivals };
}

// The longest gap between arrivals after `from`, and the packets that came right after it.
function longestGap(arrivals, from) {
  let gap = { ms: 0, index: -1 };
  for (let i = from + 1; i < arrivals.length; i += 1) {
    const ms = arrivals[i].at - arrivals[i - 1].at;
    if (ms > gap.ms) gap = { ms, index: i };
  }
  return gap;
}

test('a spike holds one participant\'s RTP, then releases it at once and in order', async () => {
  const held = await listener('spike', 'held');
  const other = await listener('spike', 'other');
  const speaker = await RawClient.connect(server.url, await server.token('speaker', 'spike'));
  await speaker.next('join');
  await speaker.startSubscriber();
  await speaker.answer(1);
  const { track } = await speaker.publishAudio();
  const stop = speaker.sendRtp(track);
  await eventually(() => held.arrivals.length >= 25 && other.arrivals.length >= 25);

  const before = held.arrivals.length;
  const otherBefore = other.arrivals.length;
  const answer = await server.control('POST', '/rooms/spike/participants/held/spike', { ms: 300 });
  assert.deepEqual(answer, { spiked: 'held' });
  await eventually(() => held.arrivals.length >= before + 30, 5000);
  stop();

  // Nothing for about the spike, then the packets sent meanwhile (some 15) at once: far more in
  // the next 100 ms than the 5 a steady flow brings (this receiver may take them in slowly).
  const gap = longestGap(held.arrivals, before - 1);
  assert.ok(gap.ms >= 250 && gap.ms < 450, `gap ${gap.ms.toFixed(0)} ms`);
  const burst = held.arrivals.slice(gap.index).filter((a) => a.at - held.arrivals[gap.index].at < 100);
  assert.ok(burst.length >= 12, `${burst.length} packets in the 100 ms after the gap`);
  // In order and none lost, from before the spike to after it.
  const seqs = held.arrivals.slice(before - 1).map((a) => a.seq);
  seqs.forEach((seq, i) => { if (i > 0) assert.equal(seq, (seqs[i - 1] + 1) & 0xffff, `after ${seqs[i - 1]}`); });
  // The other subscriber never waited.
  const otherGap = longestGap(other.arrivals, otherBefore - 1);
  assert.ok(otherGap.ms < 150, `the other one waited ${otherGap.ms.toFixed(0)} ms`);

  const [logged] = (await server.control('GET', '/rooms/spike/log?type=spike')).entries;
  assert.equal(logged.identity, 'held');
  assert.equal(logged.ms, 300);
  await Promise.all([held.client.close(), other.client.close(), speaker.close()]);
});

test('a spike is refused without a length in range or a participant', async () => {
  const client = await RawClient.connect(server.url, await server.token('alone', 'spike-refused'));
  await client.next('join');
  for (const body of [{}, { ms: 0 }, { ms: '60' }, { ms: 60000 }]) {
    await assert.rejects(server.control('POST', '/rooms/spike-refused/participants/alone/spike', body), /400/,
      JSON.stringify(body));
  }
  await assert.rejects(server.control('POST', '/rooms/spike-refused/participants/nobody/spike', { ms: 60 }), /404/);
  await client.close();
});
