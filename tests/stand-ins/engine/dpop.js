'use strict';
// Checks a DPoP proof (RFC 9449) on its own, with Node's crypto: the header, the claims, and the
// ES256 signature against the key the header carries.
const crypto = require('node:crypto');

const B64URL = /^[A-Za-z0-9_-]*$/;

function decodePart(part) {
  if (!B64URL.test(part)) throw new Error('part is not base64url');
  return Buffer.from(part, 'base64url');
}

// Compact JSON with keys in ascending order, as the program writes it.
function canonical(value) {
  if (Array.isArray(value)) return '[' + value.map(canonical).join(',') + ']';
  if (value && typeof value === 'object') {
    return '{' + Object.keys(value).sort().map((k) => JSON.stringify(k) + ':' + canonical(value[k])).join(',') + '}';
  }
  return JSON.stringify(value);
}

// Returns { ok, reason, header, payload, thumbprint }.
function checkProof(proof, { method, url, now = Date.now() / 1000, seenIds = new Set(), maxSkew = 60 }) {
  const result = { ok: false, reason: '', header: null, payload: null, thumbprint: null };
  try {
    if (typeof proof !== 'string' || proof.length === 0) throw new Error('no DPoP header');
    const parts = proof.split('.');
    if (parts.length !== 3) throw new Error('not a compact JWS of three parts');
    const headerText = decodePart(parts[0]).toString('utf8');
    const payloadText = decodePart(parts[1]).toString('utf8');
    const signature = decodePart(parts[2]);
    const header = JSON.parse(headerText);
    const payload = JSON.parse(payloadText);
    result.header = header;
    result.payload = payload;
    if (canonical(header) !== headerText) throw new Error('header is not compact JSON with sorted keys');
    if (canonical(payload) !== payloadText) throw new Error('payload is not compact JSON with sorted keys');
    if (header.typ !== 'dpop+jwt') throw new Error('typ is not dpop+jwt');
    if (header.alg !== 'ES256') throw new Error('alg is not ES256');
    const jwk = header.jwk;
    if (!jwk || jwk.kty !== 'EC' || jwk.crv !== 'P-256') throw new Error('jwk is not a P-256 key');
    if (Object.keys(jwk).sort().join(',') !== 'crv,kty,x,y') throw new Error('jwk has other members than crv, kty, x, y');
    if (decodePart(jwk.x).length !== 32 || decodePart(jwk.y).length !== 32) throw new Error('jwk coordinates are not 32 bytes');
    if (Object.keys(payload).sort().join(',') !== 'htm,htu,iat,jti') throw new Error('payload claims are not htm, htu, iat, jti');
    if (payload.htm !== method) throw new Error(`htm ${payload.htm} is not ${method}`);
    if (payload.htu !== url) throw new Error(`htu ${payload.htu} is not ${url}`);
    if (!Number.isInteger(payload.iat)) throw new Error('iat is not an integer');
    if (Math.abs(payload.iat - now) > maxSkew) throw new Error('iat is too far from now');
    if (typeof payload.jti !== 'string' || decodePart(payload.jti).length !== 16 || payload.jti.length !== 22)
      throw new Error('jti is not 16 bytes in base64url');
    if (seenIds.has(payload.jti)) throw new Error('jti was used before');
    if (signature.length !== 64) throw new Error('signature is not 64 bytes');
    const key = crypto.createPublicKey({ key: jwk, format: 'jwk' });
    const signed = Buffer.from(parts[0] + '.' + parts[1], 'ascii');
    if (!crypto.verify('sha256', signed, { key, dsaEncoding: 'ieee-p1363' }, signature))
      throw new Error('signature does not verify');
    seenIds.add(payload.jti);
    result.thumbprint = crypto.createHash('sha256').update(canonical({ crv: jwk.crv, kty: jwk.kty, x: jwk.x, y: jwk.y })).digest('base64url');
    result.ok = true;
  } catch (error) {
    result.reason = error.message;
  }
  return result;
}

module.exports = { checkProof, canonical };
