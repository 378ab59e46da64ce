// The demo business as the end-to-end suite reads it: a call rung through the control port, an
// agent (a reference participant here) in the call's room, and what the demo's caller reports
// hearing: the agent's tone by frequency, silence when the agent mutes, the key digits sent.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';
import { AudioSource, AudioStream, LocalAudioTrack, Room, RoomEvent, TrackKind, TrackPublishOptions, TrackSource, dispose } from '@livekit/rtc-node';
import { mintToken } from '../stand-ins/media/server/auth.js';
import { dominantFrequency, playSine, rms } from './audio.js';
import { eventually, setMuted, waitFor } from './support.js';

const here = dirname(fileURLToPath(import.meta.url));
const demo = {};

before(async () => {
  // Nothing rings by itself: the test rings through the control port.
  const timing = { firstRing: 3600000, answerAfter: 500, callLength: [3600000, 3600000], ringTimeout: 3600000 };
  demo.child = spawn(process.execPath, [join(here, '../stand-ins/media/demo/main.js'), '--steady', '--timing', JSON.stringify(timing)],
    { stdio: ['pipe', 'pipe', 'inherit'] });
  const [line] = await waitFor(createInterface({ input: demo.child.stdout }), 'line');
  Object.assign(demo, JSON.parse(line));
});
after(async () => {
  demo.child?.stdin.end();
  await new Promise((resolve) => demo.child?.once('exit', resolve));
  await dispose();
});

async function control(method, path) {
  const res = await fetch(`${demo.control_url}${path}`, { method });
  assert.equal(res.status, 200, `${method} ${path}`);
  return res.json();
}

async function roomLog(room, type) {
  const res = await fetch(`${demo.media_control_url}/rooms/${encodeURIComponent(room)}/log?type=${type}`);
  return (await res.json()).entries;
}

// The agent's side of a call: joins the room, speaks a sine, collects what it hears.
async function agentIn(room, hz) {
  const token = await mintToken({ apiKey: demo.media_api_key, apiSecret: demo.media_api_secret, identity: 'agent-e2e', room,
    grant: { canPublish: true, canSubscribe: true, canPublishData: true } });
  const r = new Room();
  const heard = [];
  r.on(RoomEvent.TrackSubscribed, async (track) => {
    if (track.kind !== TrackKind.KIND_AUDIO) return;
    for await (const frame of new AudioStream(track, 48000, 1)) {
      heard.push(...frame.data);
      if (heard.length > 24000) heard.splice(0, heard.length - 24000);
    }
  });
  await r.connect(demo.media_url, token, { autoSubscribe: true, dynacast: false, singlePeerConnection: false });
  const source = new AudioSource(48000, 1, 50);
  const track = LocalAudioTrack.createAudioTrack('mic', source);
  const options = new TrackPublishOptions();
  options.source = TrackSource.SOURCE_MICROPHONE;
  await r.localParticipant.publishTrack(track, options);
  const stop = playSine(source, hz);
  return { room: r, track, heard, stop };
}

describe('a demo call', { timeout: 90000 }, () => {
  test('heard both ways by frequency, muted as silence, digits received, then the caller hangs up', async () => {
    const { callId } = await control('POST', '/ring');
    assert.match(callId, /^call-/);
    await eventually(async () => (await control('GET', `/caller/stats?room=${callId}`)).joined);
    const agent = await agentIn(callId, 660);
    try {
      // The caller hears the agent's tone, attenuated, and the agent hears the caller's steady 440 Hz
      // (with its own voice quietly echoed under it).
      const heardByCaller = await eventually(async () => {
        const s = await control('GET', `/caller/stats?room=${callId}`);
        return s.hz && Math.abs(s.hz - 660) < 15 ? s : null;
      }, 20000, 200);
      assert.ok(heardByCaller.rms > 200, `caller heard rms ${heardByCaller.rms}`);
      await eventually(() => agent.heard.length >= 16384 && Math.abs(dominantFrequency(agent.heard, 48000) - 440) < 15, 20000, 200);
      // The caller plays back much less than it hears, so no loop builds up.
      assert.ok(rms(agent.heard) < 8000);

      setMuted(agent.track, true);
      await eventually(async () => (await control('GET', `/caller/stats?room=${callId}`)).hz === null, 20000, 200);
      setMuted(agent.track, false);
      await eventually(async () => (await control('GET', `/caller/stats?room=${callId}`)).hz !== null, 20000, 200);

      for (const [code, digit] of [[1, '1'], [10, '*'], [11, '#']]) await agent.room.localParticipant.publishDtmf(code, digit);
      await eventually(async () => (await control('GET', `/caller/stats?room=${callId}`)).dtmf === '1*#', 10000, 100);
      assert.deepEqual((await roomLog(callId, 'dtmf')).map((e) => e.digit), ['1', '*', '#']);

      // Answering happens through the engine; for the control port the call is still ringing,
      // so a hang-up finds no call in progress.
      assert.deepEqual(await control('POST', '/caller/hang-up'), { hungUp: null });
    } finally {
      await agent.stop();
      await agent.room.disconnect();
    }
    // Left alone in its room, the caller hangs up by itself.
    await eventually(async () => !(await control('GET', `/caller/stats?room=${callId}`)).joined, 15000, 200);
  });

  test('asking for the stats of a room without a caller says so', async () => {
    const s = await control('GET', '/caller/stats?room=nobody-here');
    assert.equal(s.joined, false);
    assert.equal(s.room, 'nobody-here');
    assert.deepEqual(await control('GET', '/caller/stats'), { joined: false });
  });
});
