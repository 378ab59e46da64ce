// A reference participant (@livekit/rtc-node) driven over JSON lines, for the room client's
// C++ tests: commands on stdin, one answer per command and the room's events on stdout.
//   {"cmd":"join","url","token"}            -> {"event":"joined","identity"}
//   {"cmd":"publish_sine","hz"}             -> {"event":"published"}
//   {"cmd":"record","seconds","path"}       -> {"event":"recorded","samples"}  (f32le mono 48 kHz)
//   {"cmd":"send_data","payload","topic"?}  -> {"event":"sent"}
//   {"cmd":"send_dtmf","code","digit"}      -> {"event":"sent"}
//   {"cmd":"leave"}                         -> {"event":"left"}
// For the benchmark:
//   join and publish_sine also answer with "ms", the time they took;
//   {"cmd":"click"}                         -> {"event":"clicked","at","queued"}  (a 20 ms burst in the sine's
//                                              place; "at" is when it leaves the source's queue, "queued" ms later
//                                              than it was made)
//   {"cmd":"listen_clicks"}                 -> {"event":"listening"}, then {"event":"heard","at"} per click
//   {"cmd":"cpu","seconds"}                 -> {"event":"cpu","ms"}  (this process's CPU time meanwhile)
//   {"cmd":"listen_sound","level"}          -> {"event":"listening"}, then once {"event":"sound","at"}: the first
//                                              sample above `level` (full scale 1) of the next remote audio track
//   {"cmd":"join_times","url","tokens"}     -> {"event":"join_times","ms":[…]}  (a room of its own per token,
//                                              joined and left in turn; apart from the room above)
// record and listen_clicks use the latest subscribed remote audio track.
// Unprompted: track_subscribed, track_muted, track_unmuted, dtmf, data, participant_connected,
// participant_disconnected, each with the participant's identity.
import { writeFile } from 'node:fs/promises';
import { createInterface } from 'node:readline';
import {
  AudioFrame, AudioSource, AudioStream, LocalAudioTrack, Room, RoomEvent, TrackKind,
  TrackPublishOptions, TrackSource, dispose,
} from '@livekit/rtc-node';

const rate = 48000;
const room = new Room();
let remoteAudio;  // the latest subscribed remote audio track
let stopSine;

const say = (value) => {
  process.stdout.write(`${JSON.stringify(value)}\n`);
  if (process.env.ROOM_PEER_DEBUG) process.stderr.write(`peer: ${JSON.stringify(value)}\n`);
};

// The level listen_sound waits for on the next remote audio track, while it is armed.
let soundLevel;

room.on(RoomEvent.TrackSubscribed, (track, publication, participant) => {
  if (track.kind === TrackKind.KIND_AUDIO) remoteAudio = track;
  if (track.kind === TrackKind.KIND_AUDIO && soundLevel !== undefined) watchSound(track);
  say({ event: 'track_subscribed', identity: participant.identity, sid: publication.sid });
});
// A track gone (its publisher left, or our connection to the server did) is not recorded from.
room.on(RoomEvent.TrackUnsubscribed, (track) => { if (track === remoteAudio) remoteAudio = undefined; });
room.on(RoomEvent.TrackMuted, (publication, participant) =>
  say({ event: 'track_muted', identity: participant.identity, sid: publication.sid }));
room.on(RoomEvent.TrackUnmuted, (publication, participant) =>
  say({ event: 'track_unmuted', identity: participant.identity, sid: publication.sid }));
room.on(RoomEvent.DtmfReceived, (code, digit, participant) =>
  say({ event: 'dtmf', code, digit, identity: participant?.identity }));
room.on(RoomEvent.DataReceived, (payload, participant, _kind, topic) =>
  say({ event: 'data', payload: Buffer.from(payload).toString(), identity: participant?.identity, topic }));
room.on(RoomEvent.ParticipantConnected, (p) => say({ event: 'participant_connected', identity: p.identity }));
room.on(RoomEvent.ParticipantDisconnected, (p) => say({ event: 'participant_disconnected', identity: p.identity }));

// A click asked for: the next two frames carry it; resolved with the time the first went out.
// The loop makes frames as fast as the source takes them, so it runs ahead of real time by the
// source's queue: a frame is spoken, as a microphone's would be, once the audio queued before it
// has gone out, which the source reports.
let clickWanted;

function sine(source, hz) {
  const samples = rate / 100;
  let phase = 0;
  let running = true;
  let clickFrames = 0;
  const done = (async () => {
    while (running) {
      const frame = AudioFrame.create(rate, 1, samples);
      if (clickWanted && clickFrames === 0) clickFrames = 2;
      const amplitude = clickFrames > 0 ? 30000 : 8000 * (hz > 0 ? 1 : 0);
      const freq = clickFrames > 0 ? 1000 : hz;
      for (let i = 0; i < samples; i += 1) {
        frame.data[i] = Math.round(amplitude * Math.sin(phase));
        phase += (2 * Math.PI * freq) / rate;
      }
      const queued = source.queuedDuration;
      const at = Date.now() + queued;
      await source.captureFrame(frame);
      if (clickFrames > 0 && --clickFrames === 1 && clickWanted) {
        clickWanted({ at, queued });
        clickWanted = undefined;
      }
    }
  })();
  return async () => { running = false; await done; };
}

async function listenClicks() {
  const end = Date.now() + 10000;
  while (!remoteAudio && Date.now() < end) await new Promise((r) => setTimeout(r, 50));
  if (!remoteAudio) throw new Error('no remote audio track');
  const stream = new AudioStream(remoteAudio, rate, 1);
  (async () => {
    let quietSince = 0;
    for await (const frame of stream) {
      const now = Date.now();
      let loud = -1;
      for (let i = 0; i < frame.data.length; i += 1) if (Math.abs(frame.data[i]) > 12000) { loud = i; break; }
      if (loud >= 0 && now - quietSince > 300) {
        say({ event: 'heard', at: now - ((frame.data.length - loud) * 1000) / rate });
        quietSince = now;
      } else if (loud >= 0) {
        quietSince = now;
      }
    }
  })();
}

// Read from the moment the track is subscribed, so its first frames are not missed.
function watchSound(track) {
  const level = soundLevel * 32768;
  soundLevel = undefined;
  const stream = new AudioStream(track, rate, 1);
  (async () => {
    for await (const frame of stream) {
      const now = Date.now();
      const loud = frame.data.findIndex((s) => Math.abs(s) > level);
      if (loud >= 0) {
        say({ event: 'sound', at: now - ((frame.data.length - loud) * 1000) / rate });
        break;
      }
    }
  })();
}

async function record(seconds, path) {
  const end = Date.now() + 10000;
  while (!remoteAudio && Date.now() < end) await new Promise((r) => setTimeout(r, 50));
  if (!remoteAudio) throw new Error('no remote audio track');
  const wanted = Math.round(seconds * rate);
  const out = new Float32Array(wanted);
  let n = 0;
  const stream = new AudioStream(remoteAudio, rate, 1);
  const reader = stream.getReader();
  while (n < wanted) {
    const { value, done } = await reader.read();
    if (done) break;
    for (let i = 0; i < value.data.length && n < wanted; i += 1) out[n++] = value.data[i] / 32768;
  }
  reader.releaseLock();
  await stream.cancel().catch(() => {});
  await writeFile(path, Buffer.from(out.buffer, 0, n * 4));
  return n;
}

const commands = {
  async join({ url, token }) {
    const start = performance.now();
    await room.connect(url, token, { autoSubscribe: true, dynacast: false, singlePeerConnection: false });
    return { event: 'joined', identity: room.localParticipant.identity, ms: performance.now() - start };
  },
  async join_times({ url, tokens }) {
    const ms = [];
    for (const token of tokens) {
      const other = new Room();
      const start = performance.now();
      await other.connect(url, token, { autoSubscribe: true, dynacast: false, singlePeerConnection: false });
      ms.push(performance.now() - start);
      await other.disconnect();
    }
    return { event: 'join_times', ms };
  },
  async publish_sine({ hz }) {
    // A short queue, so the tone is not sent a second ahead of real time.
    const source = new AudioSource(rate, 1, 50);
    const track = LocalAudioTrack.createAudioTrack('tone', source);
    const options = new TrackPublishOptions();
    options.source = TrackSource.SOURCE_MICROPHONE;
    stopSine = sine(source, hz);
    const start = performance.now();
    await room.localParticipant.publishTrack(track, options);
    return { event: 'published', ms: performance.now() - start };
  },
  async click() {
    return { event: 'clicked', ...(await new Promise((resolve) => { clickWanted = resolve; })) };
  },
  async listen_clicks() {
    await listenClicks();
    return { event: 'listening' };
  },
  async listen_sound({ level }) {
    soundLevel = level;
    return { event: 'listening' };
  },
  async cpu({ seconds }) {
    const before = process.cpuUsage();
    await new Promise((r) => setTimeout(r, seconds * 1000));
    const used = process.cpuUsage(before);
    return { event: 'cpu', ms: (used.user + used.system) / 1000 };
  },
  async record({ seconds, path }) {
    return { event: 'recorded', samples: await record(seconds, path) };
  },
  async send_data({ payload, topic }) {
    await room.localParticipant.publishData(new TextEncoder().encode(payload), { reliable: true, topic });
    return { event: 'sent' };
  },
  async send_dtmf({ code, digit }) {
    await room.localParticipant.publishDtmf(code, digit);
    return { event: 'sent' };
  },
  async leave() {
    if (stopSine) await stopSine();
    await room.disconnect();
    return { event: 'left' };
  },
};

// One command at a time, in order.
let queue = Promise.resolve();
createInterface({ input: process.stdin }).on('line', (line) => {
  queue = queue.then(async () => {
    let command;
    try {
      command = JSON.parse(line);
      say(await commands[command.cmd](command));
    } catch (error) {
      say({ event: 'error', cmd: command?.cmd, message: String(error?.message ?? error) });
    }
  });
}).on('close', () => {
  queue.then(async () => {
    await room.disconnect().catch(() => {});
    await dispose();
    process.exit(0);
  });
});
