// Shared by the peer tests: the media stand-in in a child process, its control API, and
// rtc-node participants.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { dirname, join as joinPath } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { Room } from '@livekit/rtc-node';

const here = dirname(fileURLToPath(import.meta.url));
export const startScript = joinPath(here, '..', 'stand-ins', 'media', 'start.js');

// Starts the stand-in; resolves to { url, control(method, path, body), token(identity, room, extra), stop() }.
export async function startMediaServer(args = []) {
  const child = spawn(process.execPath, [startScript, ...args], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout });
  const [line] = await Promise.race([
    once(lines, 'line'),
    once(child, 'exit').then(([code]) => { throw new Error(`media server exited with ${code}`); }),
  ]);
  const info = JSON.parse(line);
  async function control(method, path, body) {
    const res = await fetch(info.control_url + path, {
      method,
      headers: body ? { 'Content-Type': 'application/json' } : undefined,
      body: body ? JSON.stringify(body) : undefined,
    });
    const value = await res.json();
    if (!res.ok) throw new Error(`${method} ${path}: ${res.status} ${value.error}`);
    return value;
  }
  return {
    ...info,
    child,
    control,
    async token(identity, room, extra = {}) {
      return (await control('POST', '/tokens', { identity, room, ...extra })).token;
    },
    async stop() {
      if (child.exitCode !== null) return;
      const exited = once(child, 'exit');
      child.kill('SIGTERM');
      await exited;
    },
  };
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
