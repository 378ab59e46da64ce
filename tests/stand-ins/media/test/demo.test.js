// The demo business starts, its caller joins a ringing call's room as a SIP participant, and the
// engine answers with a bearer token only for the paired device.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { createInterface } from 'node:readline';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { RoomServiceClient } from 'livekit-server-sdk';

const main = fileURLToPath(new URL('../demo/main.js', import.meta.url));

test('a demo ring puts a sip caller in the call room', async () => {
  const demo = spawn(process.execPath, [main, '--timing', '{"firstRing":600000}'], { stdio: ['pipe', 'pipe', 'inherit'] });
  try {
    const [line] = await once(createInterface({ input: demo.stdout }), 'line');
    const info = JSON.parse(line);
    assert.match(info.engine_url, /^http:\/\/127\.0\.0\.1:\d+$/);
    assert.equal(info.personal_code.length, 6);

    const unauthorised = await fetch(`${info.engine_url}/v1/agent/me`, { headers: { Authorization: 'Bearer nobody' } });
    assert.equal(unauthorised.status, 401);

    const { callId } = await (await fetch(`${info.control_url}/ring`, { method: 'POST' })).json();
    assert.match(callId, /^call-\d+$/);
    const device = await (await fetch(`${info.engine_control_url}/device`, { method: 'POST', body: JSON.stringify({ accessToken: 'at-test' }) })).json();
    const me = await (await fetch(`${info.engine_url}/v1/agent/me`, { headers: { Authorization: `Bearer ${device.accessToken}` } })).json();
    assert.equal(me.success, true);
    assert.equal(me.data.agent.status, 'RINGING');

    // The media server's own API, as the engine uses it, sees the caller arrive.
    const rooms = new RoomServiceClient(info.media_http_url, info.media_api_key, info.media_api_secret);
    let identities = [];
    for (let i = 0; i < 100 && identities.length === 0; i += 1) {
      identities = (await rooms.listParticipants(callId).catch(() => [])).map((p) => p.identity);
      if (identities.length === 0) await new Promise((r) => setTimeout(r, 100));
    }
    assert.equal(identities.length, 1);
    assert.match(identities[0], /^sip_\d+$/);
  } finally {
    demo.stdin.end();
    await once(demo, 'exit');
  }
});

