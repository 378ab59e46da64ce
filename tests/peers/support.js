// Shared by the peer tests: the media stand-in in a child process, its control API, and
// rtc-node participants.
import { after, before } from 'node:test';
import { Room, dispose } from '@livekit/rtc-node';
import { spawnMediaServer } from '../stand-ins/media/test/spawn.js';

export const startMediaServer = spawnMediaServer;

// One stand-in for the test file: the returned object gets the server's fields in before(), and
// the server and the SDK's native side are shut down in after().
export function useMediaServer(args = []) {
  const server = {};
  before(async () => {
    Object.assign(server, await spawnMediaServer(args));
  });
  after(async () => {
    await server.stop?.();
    await dispose();
  });
  return server;
}

// Joins `room` as `identity` with the reference SDK in dual peer connection mode.
export async function join(server, identity, room, extra = {}) {
  const r = new Room();
  const token = await server.token(identity, room, extra);
  // singlePeerConnection is not in the TypeScript options but reaches the SDK core.
  await r.connect(server.url, token, { autoSubscribe: true, dynacast: false, singlePeerConnection: false });
  return r;
}

// Resolves with the arguments of the first `event` on `emitter` that `match` accepts.
export function waitFor(emitter, event, match = () => true, timeoutMs = 15000) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      emitter.off(event, handler);
      reject(new Error(`timed out waiting for ${event}`));
    }, timeoutMs);
    function handler(...args) {
      if (!match(...args)) return;
      clearTimeout(timer);
      emitter.off(event, handler);
      resolve(args);
    }
    emitter.on(event, handler);
  });
}

// Polls `check` until it returns a truthy value.
export async function eventually(check, timeoutMs = 15000, stepMs = 50) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error('condition not met in time');
    await new Promise((resolve) => setTimeout(resolve, stepMs));
  }
}

// Mutes or unmutes a local track. rtc-node has no method for it; its FFI has the request.
export function setMuted(track, muted) {
  globalThis._ffiClientInstance.request({
    message: { case: 'localTrackMute', value: { trackHandle: track.ffi_handle.handle, mute: muted } },
  });
}
