// The media stand-in: LiveKit signalling on /rtc plus a control API, both on loopback.
import { randomBytes } from 'node:crypto';
import { createServer } from 'node:http';
import { DisconnectReason, LeaveRequest, LeaveRequest_Action, SignalResponse } from '@livekit/protocol';
import { WebSocketServer } from 'ws';
import { AuthError, mintToken, tokenFromRequest, verifyToken } from './auth.js';
import { createControl } from './control.js';
import { Rooms } from './room.js';
import { DEFAULT_BEHAVIOUR, Session, tokenFingerprint } from './session.js';
import { createRoomService } from './twirp.js';

const HOST = '127.0.0.1';

function route(pathname) {
  for (const name of ['/rtc/v1/validate', '/rtc/v1', '/rtc/validate', '/rtc']) {
    if (pathname === name || pathname.endsWith(name)) return name;
  }
  return undefined;
}

// The query without the token, for the log.
function redacted(query) {
  const copy = new URLSearchParams(query);
  if (copy.has('access_token')) copy.set('access_token', '<redacted>');
  return copy.toString();
}

// The join's query values for the log, the token left out; a repeated name keeps its first value.
function joinQuery(query) {
  const out = {};
  for (const [name, value] of query) {
    if (name !== 'access_token' && !Object.hasOwn(out, name)) out[name] = value;
  }
  return out;
}

function listen(server, port) {
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, HOST, () => {
      server.off('error', reject);
      resolve(server.address().port);
    });
  });
}

function answer(res, status, text, cors) {
  const headers = { 'Content-Type': 'text/plain; charset=utf-8' };
  if (cors) headers['Access-Control-Allow-Origin'] = '*';
  res.writeHead(status, headers);
  res.end(text);
}

function refuseUpgrade(socket, status, text) {
  const reason = { 400: 'Bad Request', 401: 'Unauthorized', 404: 'Not Found', 500: 'Internal Server Error' }[status];
  socket.end(`HTTP/1.1 ${status} ${reason}\r\nContent-Type: text/plain; charset=utf-8\r\n`
    + `Access-Control-Allow-Origin: *\r\nContent-Length: ${Buffer.byteLength(text)}\r\n`
    + 'Connection: close\r\n\r\n' + text);
}

// Like LiveKit for a participant it no longer has: ask the client for a full reconnect.
function refuseResume(ws) {
  const leave = new LeaveRequest({
    canReconnect: true,
    reason: DisconnectReason.STATE_MISMATCH,
    action: LeaveRequest_Action.RECONNECT,
  });
  ws.send(new SignalResponse({ message: { case: 'leave', value: leave } }).toBinary());
  ws.close(1000);
}

// Starts the server. Options: port, controlPort (0 = any free port), apiKey, apiSecret,
// autoCreate (rooms made on first join), log (fn(text)), behaviour (see DEFAULT_BEHAVIOUR in
// session.js).
export async function startMediaServer(options = {}) {
  const apiKey = options.apiKey ?? 'devkey';
  const apiSecret = options.apiSecret ?? randomBytes(24).toString('base64url');
  const keys = new Map([[apiKey, apiSecret]]);
  const log = options.log ?? (() => {});
  const rooms = new Rooms({ autoCreate: options.autoCreate ?? true });

  // The checks a join goes through, shared by /rtc and /rtc/validate. Gives the claims and
  // where the token came from.
  async function admit(req, url) {
    const { token, from } = tokenFromRequest(req.headers, url.searchParams);
    const claims = await verifyToken(token, keys);
    if (!rooms.get(claims.video.room) && !rooms.autoCreate) {
      throw new AuthError(404, 'requested room does not exist');
    }
    return { claims, tokenFrom: from, token };
  }

  const behaviour = { ...DEFAULT_BEHAVIOUR, ...options.behaviour };
  const roomService = createRoomService({ rooms, keys, log, remoteUnmute: behaviour.remoteUnmute });
  // Refreshed tokens carry the same claims, signed with the first key.
  const mint = (claims, ttl) => mintToken({
    apiKey,
    apiSecret,
    identity: claims.identity,
    room: claims.video.room,
    name: claims.name || undefined,
    metadata: claims.metadata || undefined,
    kind: claims.kind || undefined,
    attributes: claims.attributes,
    ttl,
    grant: claims.video,
  });

  const http = createServer(async (req, res) => {
    const url = new URL(req.url, `http://${HOST}`);
    if (await roomService(req, res, url.pathname)) return;
    const name = route(url.pathname);
    if (name === '/rtc/validate' && req.method === 'GET') {
      try {
        await admit(req, url);
        answer(res, 200, 'success', true);
      } catch (err) {
        answer(res, err instanceof AuthError ? err.status : 500, err.message, true);
      }
      return;
    }
    answer(res, 404, 'not found', name !== undefined);
  });

  const wss = new WebSocketServer({ noServer: true, maxPayload: 1 << 20 });
  http.on('upgrade', async (req, socket, head) => {
    socket.on('error', () => {});
    const url = new URL(req.url, `http://${HOST}`);
    log(`upgrade ${url.pathname}?${redacted(url.searchParams)}`);
    if (route(url.pathname) !== '/rtc') {
      refuseUpgrade(socket, 404, 'not found');
      return;
    }
    let claims;
    let tokenFrom;
    let token;
    try {
      ({ claims, tokenFrom, token } = await admit(req, url));
    } catch (err) {
      refuseUpgrade(socket, err instanceof AuthError ? err.status : 500, err.message);
      return;
    }
    // The identity's network may be out: the upgrade goes on now, later or never.
    const outages = rooms.get(claims.video.room)?.outages;
    const upgrade = () => wss.handleUpgrade(req, socket, head, (ws) => {
      if (['1', 'true'].includes(url.searchParams.get('reconnect'))) {
        // LiveKit finds the participant by the token's identity and keeps its sid.
        const kept = rooms.get(claims.video.room)?.byIdentity(claims.identity);
        if (kept && !kept.closed) {
          kept.resume(ws, { token_from: tokenFrom, token: tokenFingerprint(token) });
        } else {
          rooms.get(claims.video.room)?.log.push({ type: 'resume_refused', identity: claims.identity, at: Date.now() });
          refuseResume(ws);
        }
        return;
      }
      const room = rooms.create(claims.video.room);
      room.byIdentity(claims.identity)?.close(DisconnectReason.DUPLICATE_IDENTITY);
      const session = new Session({ room, ws, claims, query: url.searchParams, log, behaviour, mint });
      room.sessions.set(session.sid, session);
      room.record(session, 'join', {
        token_from: tokenFrom, token: tokenFingerprint(token), query: joinQuery(url.searchParams),
      });
      try {
        session.start();
      } catch (err) {
        log(`session ${claims.identity} failed to start: ${err?.stack || err}`);
        session.close(DisconnectReason.JOIN_FAILURE);
      }
    });
    if (outages) outages.admit(claims.identity, socket, upgrade);
    else upgrade();
  });

  const port = await listen(http, options.port ?? 0);
  const control = createControl({ rooms, apiKey, apiSecret });
  const controlPort = await listen(control, options.controlPort ?? 0);

  let stopping;
  return {
    url: `ws://${HOST}:${port}`,
    httpUrl: `http://${HOST}:${port}`,
    controlUrl: `http://${HOST}:${controlPort}`,
    apiKey,
    apiSecret,
    rooms,
    // Says goodbye to every participant and closes both listeners.
    stop() {
      stopping ??= (async () => {
        for (const room of rooms.list()) {
          room.outages.endAll();
          for (const session of [...room.sessions.values()]) session.close(DisconnectReason.SERVER_SHUTDOWN);
        }
        for (const ws of wss.clients) ws.terminate();
        wss.close();
        http.closeAllConnections();
        control.closeAllConnections();
        await Promise.all([
          new Promise((resolve) => http.close(resolve)),
          new Promise((resolve) => control.close(resolve)),
        ]);
      })();
      return stopping;
    },
  };
}
