'use strict';
// The stand-in's own proof check, against proofs made here with Node's crypto.
const test = require('node:test');
const assert = require('node:assert');
const crypto = require('node:crypto');
const { checkProof, canonical } = require('./dpop');

const b64 = (text) => Buffer.from(text).toString('base64url');

function makeProof({ method = 'POST', url = 'https://127.0.0.1:1/v1/agent/token', iat = Math.floor(Date.now() / 1000), jti, mutate } = {}) {
  const { privateKey, publicKey } = crypto.generateKeyPairSync('ec', { namedCurve: 'P-256' });
  const jwk = publicKey.export({ format: 'jwk' });
  let header = { alg: 'ES256', jwk: { crv: jwk.crv, kty: jwk.kty, x: jwk.x, y: jwk.y }, typ: 'dpop+jwt' };
  let payload = { htm: method, htu: url, iat, jti: jti ?? crypto.randomBytes(16).toString('base64url') };
  if (mutate) [header, payload] = mutate(header, payload);
  const input = b64(canonical(header)) + '.' + b64(canonical(payload));
  const signature = crypto.sign('sha256', Buffer.from(input), { key: privateKey, dsaEncoding: 'ieee-p1363' });
  return input + '.' + signature.toString('base64url');
}

const expect = { method: 'POST', url: 'https://127.0.0.1:1/v1/agent/token' };

test('a good proof passes and its id cannot be used again', () => {
  const seenIds = new Set();
  const proof = makeProof();
  assert.strictEqual(checkProof(proof, { ...expect, seenIds }).ok, true);
  const again = checkProof(proof, { ...expect, seenIds });
  assert.strictEqual(again.ok, false);
  assert.match(again.reason, /used before/);
});

test('bad proofs are refused with a reason', () => {
  const cases = [
    [makeProof({ method: 'GET' }), /htm/],
    [makeProof({ url: 'https://127.0.0.1:1/v1/agent/pair' }), /htu/],
    [makeProof({ iat: 1000 }), /iat/],
    [makeProof({ jti: 'short' }), /jti/],
    [makeProof({ mutate: (h, p) => [{ ...h, typ: 'JWT' }, p] }), /typ/],
    [makeProof({ mutate: (h, p) => [{ ...h, alg: 'ES384' }, p] }), /alg/],
    [makeProof({ mutate: (h, p) => [{ ...h, jwk: { ...h.jwk, d: 'secret' } }, p] }), /jwk/],
    [makeProof().replace(/\.([A-Za-z0-9_-])([^.]*)$/, (m, c, rest) => '.' + (c === 'A' ? 'B' : 'A') + rest), /signature/],
    ['a.b', /three parts/],
    ['', /no DPoP/],
  ];
  for (const [proof, reason] of cases) {
    const result = checkProof(proof, expect);
    assert.strictEqual(result.ok, false, proof);
    assert.match(result.reason, reason);
  }
});

test('a proof signed by another key than its jwk is refused', () => {
  const other = makeProof().split('.');
  const mine = makeProof().split('.');
  assert.strictEqual(checkProof([mine[0], mine[1], other[2]].join('.'), expect).ok, false);
});
