// Access tokens, checked the way a LiveKit server checks them.
import { AccessToken, TokenVerifier } from 'livekit-server-sdk';

// What a rejected join answers with: the HTTP status and a short text.
export class AuthError extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

const LEEWAY_SECONDS = 60;

function decodePart(part) {
  try {
    return JSON.parse(Buffer.from(part, 'base64url').toString('utf8'));
  } catch {
    return null;
  }
}

// The token of an /rtc request and where it came from ('header' or 'query'): the
// Authorization header wins over access_token.
export function tokenFromRequest(headers, query) {
  const header = headers.authorization;
  if (typeof header === 'string' && header.startsWith('Bearer ')) {
    return { token: header.slice('Bearer '.length).trim(), from: 'header' };
  }
  return { token: query.get('access_token') || '', from: 'query' };
}

// Verifies `token` against `keys` (api key -> secret) and returns
// { identity, name, metadata, kind, attributes, video } or throws AuthError.
export async function verifyToken(token, keys) {
  if (!token) throw new AuthError(401, 'no authorization token');
  const parts = token.split('.');
  if (parts.length !== 3) throw new AuthError(401, 'invalid authorization token');
  const header = decodePart(parts[0]);
  const unverified = decodePart(parts[1]);
  if (!header || header.alg !== 'HS256' || !unverified) {
    throw new AuthError(401, 'invalid authorization token');
  }
  const secret = typeof unverified.iss === 'string' ? keys.get(unverified.iss) : undefined;
  if (secret === undefined) throw new AuthError(401, 'invalid API key');
  let claims;
  try {
    claims = await new TokenVerifier(unverified.iss, secret).verify(token, LEEWAY_SECONDS);
  } catch (err) {
    throw new AuthError(401, `invalid token: ${err.code || 'bad token'}`);
  }
  const video = claims.video;
  if (!video || typeof video !== 'object') throw new AuthError(401, 'no permissions to access the room');
  if (video.roomJoin !== true) throw new AuthError(401, 'permissions denied');
  if (typeof video.room !== 'string' || video.room === '') throw new AuthError(400, 'room name cannot be empty');
  const identity = claims.sub || claims.jti || '';
  if (!identity) throw new AuthError(400, 'participant identity cannot be empty');
  return {
    identity,
    name: typeof claims.name === 'string' ? claims.name : '',
    metadata: typeof claims.metadata === 'string' ? claims.metadata : '',
    kind: typeof claims.kind === 'string' ? claims.kind : '',
    attributes: claims.attributes && typeof claims.attributes === 'object' ? claims.attributes : {},
    video,
    expiresAt: typeof claims.exp === 'number' ? claims.exp * 1000 : undefined,
  };
}

// Mints a token like the server SDKs do. `grant` is merged into
// { roomJoin: true, room }; `ttl` is in seconds (or a jose time span string).
export async function mintToken({ apiKey, apiSecret, identity, room, name, metadata, kind, attributes, ttl, grant }) {
  const at = new AccessToken(apiKey, apiSecret, {
    identity,
    name,
    metadata,
    attributes,
    ttl: ttl ?? '6h',
  });
  if (kind) at.kind = kind;
  at.addGrant({ roomJoin: true, room, ...(grant || {}) });
  return at.toJwt();
}
