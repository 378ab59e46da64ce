// The demo's callers (@livekit/rtc-node): each joins a call's room as a "sip_…" participant,
// speaks a tone melody, plays back what it hears from the agent quietly (so it never feeds back),
// and leaves when told. Driven over JSON lines on stdin:
//   {"cmd":"join","room","url","token","tone","melody"}   {"cmd":"leave","room"}   {"cmd":"stats","room","id"}
// and says on stdout {"event":"joined"|"left"|"hung_up"|"stats"|"error","room",…}. melody false speaks
// one steady tone (what tests measure). stats tells what the caller heard in the last half second
// (dominant frequency, RMS) and the key digits it received. A caller left alone in its room (the
// agent gone) hangs up by itself.
import { createInterface } from 'node:readline';
import {
  AudioFrame, AudioSource, AudioStream, LocalAudioTrack, Room, RoomEvent, TrackKind, TrackPublishOptions,
  TrackSource, dispose,
} from '@livekit/rtc-node';
import { dominantFrequency, rms } from './audio.js';

const rate = 48000;
const frameSamples = rate / 100;
const echoGain = 0.15;
const calls = new Map();

const say = (value) => process.stdout.write(`${JSON.stringify(value)}\n`);

// A few notes around the base tone, a short pause after each phrase, like someone talking.
function voice(call, base, melody) {
  const notes = melody ? [1, 1.25, 1.125, 1.5, 0, 1, 1.333, 0, 0] : [1];
  let phase = 0;
  let sample = 0;
  call.running = true;
  call.speaking = (async () => {
    while (call.running) {
      const frame = AudioFrame.create(rate, 1, frameSamples);
      for (let i = 0; i < frameSamples; i += 1, sample += 1) {
        const note = notes[Math.floor(sample / (rate * 0.35)) % notes.length];
        let value = note ? 7000 * Math.sin(phase) : 0;
        phase += (2 * Math.PI * base * (note || 1)) / rate;
        // The agent's voice, quieter, mixed back in.
        const heard = call.echo.length ? call.echo.shift() : 0;
        value += heard * echoGain;
        frame.data[i] = Math.max(-32768, Math.min(32767, Math.round(value)));
      }
      await call.source.captureFrame(frame);
    }
  })();
}

async function listen(call, track) {
  const stream = new AudioStream(track, rate, 1);
  for await (const frame of stream) {
    if (!call.running) break;
    for (let i = 0; i < frame.data.length; i += 1) {
      call.echo.push(frame.data[i]);
      call.heard.push(frame.data[i]);
    }
    // Keep the echo no more than a quarter of a second behind.
    if (call.echo.length > rate / 4) call.echo.splice(0, call.echo.length - rate / 4);
    if (call.heard.length > rate / 2) call.heard.splice(0, call.heard.length - rate / 2);
    call.heardAt = Date.now();
  }
}

async function join({ room: name, url, token, tone = 440, melody = true }) {
  const room = new Room();
  const call = { room, echo: [], heard: [], heardAt: 0, dtmf: '', running: false };
  calls.set(name, call);
  room.on(RoomEvent.DtmfReceived, (_code, digit) => {
    call.dtmf += digit;
  });
  room.on(RoomEvent.TrackSubscribed, (track) => {
    if (track.kind === TrackKind.KIND_AUDIO) listen(call, track).catch(() => {});
  });
  room.on(RoomEvent.ParticipantDisconnected, () => {
    if (room.remoteParticipants.size === 0 && calls.get(name) === call) {
      leave({ room: name }).then(() => say({ event: 'hung_up', room: name }));
    }
  });
  await room.connect(url, token, { autoSubscribe: true, dynacast: false, singlePeerConnection: false });
  call.connected = true;
  call.source = new AudioSource(rate, 1, 50);
  const track = LocalAudioTrack.createAudioTrack('voice', call.source);
  const options = new TrackPublishOptions();
  options.source = TrackSource.SOURCE_MICROPHONE;
  voice(call, tone, melody);
  await room.localParticipant.publishTrack(track, options);
  return { event: 'joined', room: name };
}

async function leave({ room: name }) {
  const call = calls.get(name);
  if (!call) return { event: 'left', room: name };
  calls.delete(name);
  call.running = false;
  await call.speaking?.catch(() => {});
  await call.room.disconnect().catch(() => {});
  return { event: 'left', room: name };
}

// Silence counts as heard: a muted agent still sends frames, and no frames at all read as silence too.
async function stats({ room: name, id }) {
  const call = calls.get(name);
  if (!call?.connected) return { event: 'stats', room: name, id, joined: false };
  const fresh = Date.now() - call.heardAt < 300 ? call.heard : [];
  const level = rms(fresh);
  return {
    event: 'stats', room: name, id, joined: true, rms: Math.round(level),
    hz: level > 50 && fresh.length >= 4096 ? Math.round(dominantFrequency(fresh, rate)) : null,
    dtmf: call.dtmf,
  };
}

const commands = { join, leave, stats };
createInterface({ input: process.stdin }).on('line', (line) => {
  let command;
  try {
    command = JSON.parse(line);
  } catch {
    return;
  }
  const run = commands[command?.cmd];
  if (!run) return;
  run(command).then(say, (error) => say({ event: 'error', room: command.room, id: command.id, message: String(error?.message ?? error) }));
}).on('close', async () => {
  await Promise.all([...calls.keys()].map((room) => leave({ room })));
  await dispose();
  process.exit(0);
});
