// Audio through the media stand-in: a sine published by one reference participant is heard at
// its frequency by the other, a late joiner gets the track already in the room, and tracks
// published after one went away still arrive.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  AudioSource, AudioStream, LocalAudioTrack, RoomEvent, TrackPublishOptions, TrackSource,
} from '@livekit/rtc-node';
import { dominantFrequency, playSine, rms } from './audio.js';
import { join, useMediaServer, waitFor } from './support.js';

const RATE = 48000;

const server = useMediaServer();

// Reads `seconds` of mono audio from a remote track, after skipping the first half second
// (jitter buffer start, decoder warm-up).
async function record(track, seconds) {
  const stream = new AudioStream(track, RATE, 1);
  const samples = [];
  let skipped = 0;
  for await (const frame of stream) {
    if (skipped < RATE / 2) {
      skipped += frame.samplesPerChannel;
      continue;
    }
    samples.push(...frame.data);
    if (samples.length >= seconds * RATE) break;
  }
  return Float64Array.from(samples);
}

async function publishSine(room, hz) {
  const source = new AudioSource(RATE, 1);
  const track = LocalAudioTrack.createAudioTrack('microphone', source);
  const publication = await room.localParticipant.publishTrack(
    track, new TrackPublishOptions({ source: TrackSource.SOURCE_MICROPHONE }));
  const stop = playSine(source, hz);
  return {
    publication,
    async close() {
      await stop();
      await track.close();
    },
  };
}

test('a 1 kHz sine published by one participant arrives at 1 kHz at the other', { timeout: 60000 }, async () => {
  const alice = await join(server, 'alice', 'audio');
  const bob = await join(server, 'bob', 'audio');
  const subscribed = waitFor(bob, RoomEvent.TrackSubscribed);
  const sine = await publishSine(alice, 1000);
  const [track, publication, from] = await subscribed;
  assert.equal(from.identity, 'alice');
  assert.equal(publication.sid, sine.publication.sid);

  const samples = await record(track, 1);
  assert.ok(rms(samples) > 1000, `level ${rms(samples)}`);
  const hz = dominantFrequency(samples, RATE);
  assert.ok(Math.abs(hz - 1000) < 10, `dominant frequency ${hz} Hz`);

  // A participant joining later gets the track in its first subscriber offer.
  const carol = await join(server, 'carol', 'audio');
  const [lateTrack, , lateFrom] = await waitFor(carol, RoomEvent.TrackSubscribed);
  assert.equal(lateFrom.identity, 'alice');
  const late = await record(lateTrack, 0.5);
  assert.ok(Math.abs(dominantFrequency(late, RATE) - 1000) < 10);

  // When the publisher leaves, the track goes away at the subscribers.
  const unsubscribed = Promise.all([bob, carol].map((r) => waitFor(r, RoomEvent.TrackUnsubscribed)));
  await sine.close();
  await alice.disconnect();
  await unsubscribed;

  // Carol's first m-line (the BUNDLE tag) is now unused; a track published after that still
  // reaches her.
  const again = await join(server, 'alice', 'audio');
  const resubscribed = waitFor(carol, RoomEvent.TrackSubscribed);
  const second = await publishSine(again, 1000);
  const [newTrack, newPublication] = await resubscribed;
  assert.equal(newPublication.sid, second.publication.sid);
  assert.ok(Math.abs(dominantFrequency(await record(newTrack, 0.5), RATE) - 1000) < 10);
  await second.close();
  await Promise.all([again.disconnect(), bob.disconnect(), carol.disconnect()]);
});
