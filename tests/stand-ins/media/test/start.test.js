// The start command: one JSON line, free ports, and a clean stop on a signal or when its input ends.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { DisconnectReason } from '@livekit/protocol';
import { RawClient } from './raw-client.js';
import { spawnMediaServer } from './spawn.js';

const startCommand = join(dirname(fileURLToPath(import.meta.url)), '..', 'start');

async function startShell(args = []) {
  const child = spawn(startCommand, args, { stdio: ['pipe', 'pipe', 'inherit'] });
  const [line] = await once(createInterface({ input: child.stdout }), 'line');
  return { child, info: JSON.parse(line) };
}

test('the start command prints its addresses as one JSON line, on free loopback ports', async () => {
  const [a, b] = await Promise.all([startShell(), startShell()]);
  for (const { info } of [a, b]) {
    assert.deepEqual(Object.keys(info).sort(), ['api_key', 'api_secret', 'control_url', 'http_url', 'url']);
    assert.match(info.url, /^ws:\/\/127\.0\.0\.1:\d+$/);
    assert.equal(info.http_url, info.url.replace('ws:', 'http:'));
    assert.match(info.control_url, /^http:\/\/127\.0\.0\.1:\d+$/);
  }
  assert.notEqual(a.info.url, b.info.url);
  assert.notEqual(a.info.api_secret, b.info.api_secret, 'a fresh secret each start');
  assert.equal((await fetch(`${a.info.control_url}/rooms`)).status, 200);
  for (const { child } of [a, b]) {
    const exited = once(child, 'exit');
    child.kill('SIGINT');
    assert.deepEqual(await exited, [0, null]);
  }
});

test('it stops when its standard input ends', async () => {
  const { child } = await startShell(['--api-key', 'k', '--api-secret', 's']);
  const exited = once(child, 'exit');
  child.stdin.end();
  assert.deepEqual(await exited, [0, null]);
});

test('on SIGTERM participants are told the server is shutting down', async () => {
  const server = await spawnMediaServer();
  const client = await RawClient.connect(server.url, await server.token('alice', 'r'));
  await client.next('join');
  const exited = once(server.child, 'exit');
  server.child.kill('SIGTERM');
  const leave = await client.next('leave');
  assert.equal(leave.reason, DisconnectReason.SERVER_SHUTDOWN);
  assert.deepEqual(await exited, [0, null]);
  await client.close();
});
