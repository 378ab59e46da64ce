// A reference participant (@livekit/rtc-node) driven over JSON lines, for the room client's
// C++ tests: commands on stdin, one answer per command and the room's events on stdout.
//   {"cmd":"join","url","token"}            -> {"event":"joined","identity"}
//   {"cmd":"publish_sine","hz"}             -> {"event":"published"}
//   {"cmd":"record","seconds","path"}       -> {"event":"recorded","samples"}  (f32le mono 48 kHz)
//   {"cmd":"send_data","payload","topic"?}  -> {"event":"sent"}
//   {"cmd":"leave"}                         -> {"event":"left"}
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
let remoteAudio;  // the first subscribed remote audio track
let stopSine;

const say = (value) => {
  process.stdout.write(`${JSON.stringify(value)}\n`);
  if (process.env.ROOM_PEER_DEBUG) process.stderr.write(`peer: ${JSON.stringify(value)}\n`);
};

room.on(RoomEvent.TrackSubscribed, (track, publication, participant) => {
  if (track.kind === TrackKind.KIND_AUDIO && !remoteAudio) remoteAudio = track;
  say({ event: 'track_subscribed', identity: participant.identity, sid: publication.sid });
});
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

function sine(source, hz) {
  const samples = rate / 100;
  let phase = 0;
  let running = true;
  const done = (async () => {
    while (running) {
      const frame = AudioFrame.create(rate, 1, samples);
      for (let i = 0; i < samples; i += 1) {
        frame.data[i] = Math.round(8000 * Math.sin(phase));
        phase += (2 * Math.PI * hz) / rate;
      }
      await source.captureFrame(frame);
    }
  })();
  return async () => { running = false; await done; };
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
    await room.connect(url, token, { autoSubscribe: true, dynacast: false, singlePeerConnection: false });
    return { event: 'joined', identity: room.localParticipant.identity };
  },
  async publish_sine({ hz }) {
    const source = new AudioSource(rate, 1);
    const track = LocalAudioTrack.createAudioTrack('tone', source);
    const options = new TrackPublishOptions();
    options.source = TrackSource.SOURCE_MICROPHONE;
    stopSine = sine(source, hz);
    await room.localParticipant.publishTrack(track, options);
    return { event: 'published' };
  },
  async record({ seconds, path }) {
    return { event: 'recorded', samples: await record(seconds, path) };
  },
  async send_data({ payload, topic }) {
    await room.localParticipant.publishData(new TextEncoder().encode(payload), { reliable: true, topic });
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
