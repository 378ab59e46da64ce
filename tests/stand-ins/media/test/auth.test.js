// Joins are refused with LiveKit's HTTP statuses; /rtc/validate tells why; /rtc/v1 is not there.
import assert from 'node:assert/strict';
import { createHmac } from 'node:crypto';
import { after, before, describe, test } from 'node:test';
import WebSocket from 'ws';
import { spawnMediaServer } from './spawn.js';

const b64 = (value) => Buffer.from(JSON.stringify(value)).toString('base64url');

// A compact JWS signed by hand, so every claim and the algorithm can be chosen.
function jwt(claims, { secret, alg = 'HS256' }) {
  const head = b64({ alg, typ: 'JWT' });
  const body = b64(claims);
  const hash = { HS256: 'sha256', HS512: 'sha512' }[alg];
  const signature = createHmac(hash, secret).update(`${head}.${body}`).digest('base64url');
  return `${head}.${body}.${signature}`;
}

// Resolves to the HTTP status of a WebSocket upgrade (101 when it was accepted).
function upgradeStatus(url, headers = {}) {
  return new Promise((resolve, reject) => {
    const ws = new WebSocket(url, { headers });
    ws.once('open', () => {
      ws.terminate();
      resolve(101);
    });
    ws.once('unexpected-response', (_req, res) => {
      res.resume();
      resolve(res.statusCode);
    });
    ws.once('error', (err) => { if (!err.message.includes('Unexpected server response')) reject(err); });
  });
}

let server;
let closed;
before(async () => {
  server = await spawnMediaServer();
  closed = await spawnMediaServer(['--no-auto-create']);
  await closed.control('POST', '/rooms', { name: 'made' });
});
after(() => Promise.all([server.stop(), closed.stop()]));

const now = () => Math.floor(Date.now() / 1000);
const claims = (extra = {}) => ({
  iss: server.api_key, sub: 'alice', nbf: now(), exp: now() + 600, video: { roomJoin: true, room: 'r1' }, ...extra,
});

describe('token checks', () => {
  const cases = [
    ['valid', () => jwt(claims(), { secret: server.api_secret }), 101, 'success'],
    ['expired 30 s ago, inside the leeway', () => jwt(claims({ exp: now() - 30 }), { secret: server.api_secret }), 101],
    ['valid in 30 s, inside the leeway', () => jwt(claims({ nbf: now() + 30 }), { secret: server.api_secret }), 101],
    ['no token', () => '', 401],
    ['bad signature', () => jwt(claims(), { secret: 'not the secret' }), 401],
    ['unknown api key', () => jwt(claims({ iss: 'other' }), { secret: server.api_secret }), 401],
    ['not HS256', () => jwt(claims(), { secret: server.api_secret, alg: 'HS512' }), 401],
    ['expired beyond the leeway', () => jwt(claims({ exp: now() - 120 }), { secret: server.api_secret }), 401],
    ['not valid for another 2 minutes', () => jwt(claims({ nbf: now() + 120 }), { secret: server.api_secret }), 401],
    ['no exp', () => jwt(claims({ exp: undefined }), { secret: server.api_secret }), 401],
    ['not a JWT', () => 'abc.def', 401],
    ['no video grant', () => jwt(claims({ video: undefined }), { secret: server.api_secret }), 401],
    ['roomJoin false', () => jwt(claims({ video: { roomJoin: false, room: 'r1' } }), { secret: server.api_secret }), 401],
    ['no room', () => jwt(claims({ video: { roomJoin: true } }), { secret: server.api_secret }), 400],
    ['no identity', () => jwt(claims({ sub: undefined }), { secret: server.api_secret }), 400],
  ];
  for (const [name, make, status, text] of cases) {
    test(`${name}: ${status}`, async () => {
      const token = make();
      assert.equal(await upgradeStatus(`${server.url}/rtc?access_token=${token}&protocol=15`), status);
      const res = await fetch(`${server.http_url}/rtc/validate?access_token=${token}`);
      assert.equal(res.status, status === 101 ? 200 : status);
      const body = await res.text();
      if (text) assert.equal(body, text);
      else assert.ok(body.length > 0);
    });
  }

  test('the Authorization header wins over access_token', async () => {
    const good = jwt(claims(), { secret: server.api_secret });
    const bad = jwt(claims(), { secret: 'wrong' });
    assert.equal(await upgradeStatus(`${server.url}/rtc?access_token=${bad}`, { Authorization: `Bearer ${good}` }), 101);
    assert.equal(await upgradeStatus(`${server.url}/rtc?access_token=${good}`, { Authorization: `Bearer ${bad}` }), 401);
  });

  test('tokens minted by the control API pass, and its grant overrides reach the checks', async () => {
    assert.equal(await upgradeStatus(`${server.url}/rtc?access_token=${await server.token('bob', 'r1')}`), 101);
    const noJoin = await server.token('bob', 'r1', { grant: { roomJoin: false } });
    assert.equal(await upgradeStatus(`${server.url}/rtc?access_token=${noJoin}`), 401);
    const expired = await server.token('bob', 'r1', { ttl: -300 });
    assert.equal(await upgradeStatus(`${server.url}/rtc?access_token=${expired}`), 401);
  });
});

describe('rooms without auto-create', () => {
  test('an unknown room is 404, a created one joins', async () => {
    const unknown = await closed.token('alice', 'nowhere');
    assert.equal(await upgradeStatus(`${closed.url}/rtc?access_token=${unknown}`), 404);
    const res = await fetch(`${closed.http_url}/rtc/validate?access_token=${unknown}`);
    assert.equal(res.status, 404);
    assert.equal(await res.text(), 'requested room does not exist');
    assert.equal(await upgradeStatus(`${closed.url}/rtc?access_token=${await closed.token('alice', 'made')}`), 101);
  });
});

describe('paths', () => {
  test('/rtc/v1 and /rtc/v1/validate answer 404 with CORS, so SDKs fall back', async () => {
    const token = jwt(claims(), { secret: server.api_secret });
    assert.equal(await upgradeStatus(`${server.url}/rtc/v1?join_request=x`, { Authorization: `Bearer ${token}` }), 404);
    const res = await fetch(`${server.http_url}/rtc/v1/validate?join_request=x`, { headers: { Authorization: `Bearer ${token}` } });
    assert.equal(res.status, 404);
    assert.equal(res.headers.get('access-control-allow-origin'), '*');
    assert.ok(!(await res.text()).includes('requested room does not exist'));
  });

  test('a path prefix is kept; plain GET /rtc and other paths are 404', async () => {
    const token = jwt(claims(), { secret: server.api_secret });
    assert.equal(await upgradeStatus(`${server.url}/prefix/rtc?access_token=${token}`), 101);
    assert.equal((await fetch(`${server.http_url}/rtc?access_token=${token}`)).status, 404);
    assert.equal(await upgradeStatus(`${server.url}/elsewhere?access_token=${token}`), 404);
  });
});
