// The control API for tests: HTTP with JSON bodies, on loopback. See README.md.
import { createServer } from 'node:http';
import {
  DisconnectReason, ParticipantInfo_Kind, ParticipantInfo_State, TrackSource, TrackType,
} from '@livekit/protocol';
import { mintToken } from './auth.js';
import { RELIABLE, forward, serverPacket } from './data.js';
import { CONNECT_MODES, SIGNAL_MODES } from './outage.js';

class HttpError extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

function decodeParam(text) {
  try {
    return decodeURIComponent(text);
  } catch {
    throw new HttpError(400, 'bad escape in path');
  }
}

const lower = (enumObject, value) => String(enumObject[value] ?? value).toLowerCase();

function participantJson(session) {
  return {
    sid: session.sid,
    identity: session.identity,
    name: session.name,
    metadata: session.metadata,
    attributes: session.attributes,
    kind: lower(ParticipantInfo_Kind, session.kind),
    state: lower(ParticipantInfo_State, session.state),
    hidden: session.hidden,
    subscriber_sctp_retransmission_timeouts: session.sctpRetransmissionTimeouts ?? 0,
    // Reliable data to the participant leaves at once (before this, it is queued).
    reliable_data_open: session.channels?.get(RELIABLE)?.readyState === 'open',
    // Each peer connection's path as the server's ICE agent sees it.
    media: Object.fromEntries((session.paths ?? []).map((path) => [path.name, path.report()])),
    tracks: [...session.tracks.values()].map(({ info }) => ({
      sid: info.sid,
      name: info.name,
      type: lower(TrackType, info.type),
      source: lower(TrackSource, info.source),
      muted: info.muted,
      mime_type: info.mimeType,
      mid: info.mid,
    })),
  };
}

function reasonOf(value, fallback) {
  if (value === undefined || value === null) return fallback;
  const reason = typeof value === 'number' ? value : DisconnectReason[String(value).toUpperCase()];
  if (typeof reason !== 'number' || DisconnectReason[reason] === undefined) {
    throw new HttpError(400, `unknown reason: ${value}`);
  }
  return reason;
}

function stringList(value, what) {
  if (value === undefined) return [];
  if (!Array.isArray(value) || value.some((v) => typeof v !== 'string')) {
    throw new HttpError(400, `${what} must be a list of strings`);
  }
  return value;
}

async function readJson(req) {
  const chunks = [];
  let size = 0;
  for await (const chunk of req) {
    size += chunk.length;
    if (size > 1 << 20) throw new HttpError(413, 'body too large');
    chunks.push(chunk);
  }
  if (size === 0) return {};
  try {
    const body = JSON.parse(Buffer.concat(chunks).toString('utf8'));
    if (body === null || typeof body !== 'object' || Array.isArray(body)) throw new Error();
    return body;
  } catch {
    throw new HttpError(400, 'body must be a JSON object');
  }
}

export function createControl({ rooms, apiKey, apiSecret }) {
  const room = (name) => {
    const found = rooms.get(name);
    if (!found) throw new HttpError(404, `no room ${name}`);
    return found;
  };
  const participant = (roomName, identity) => {
    const found = room(roomName).byIdentity(identity);
    if (!found) throw new HttpError(404, `no participant ${identity} in ${roomName}`);
    return found;
  };

  // [method, pattern, handler(params, body, query)]
  const routes = [
    ['GET', /^\/rooms$/, () => ({
      rooms: rooms.list().map((r) => ({ name: r.name, sid: r.sid, num_participants: r.sessions.size })),
    })],
    ['POST', /^\/rooms$/, (_, body) => {
      if (typeof body.name !== 'string' || body.name === '') throw new HttpError(400, 'name is required');
      const created = rooms.create(body.name);
      return { name: created.name, sid: created.sid };
    }],
    ['DELETE', /^\/rooms\/([^/]+)$/, ([name]) => {
      const deleted = room(name);
      rooms.delete(name);
      for (const s of [...deleted.sessions.values()]) s.close(DisconnectReason.ROOM_DELETED);
      return { deleted: name };
    }],
    ['GET', /^\/rooms\/([^/]+)\/participants$/, ([name]) => ({
      participants: [...room(name).sessions.values()].map(participantJson),
    })],
    ['POST', /^\/rooms\/([^/]+)\/data$/, ([name], body) => {
      const target = room(name);
      let payload;
      if (typeof body.payload_base64 === 'string') payload = Buffer.from(body.payload_base64, 'base64');
      else if (typeof body.payload === 'string') payload = Buffer.from(body.payload, 'utf8');
      else throw new HttpError(400, 'payload or payload_base64 is required');
      if (body.topic !== undefined && typeof body.topic !== 'string') throw new HttpError(400, 'topic must be a string');
      const destinationIdentities = stringList(body.destination_identities, 'destination_identities');
      const packet = serverPacket({
        payload: new Uint8Array(payload),
        topic: body.topic,
        reliable: body.reliable !== false,
        destinationIdentities,
      });
      if (body.data_track === true) {
        // The same bytes on each subscriber's `_data_track` channel, which carries no DataPackets
        // at a LiveKit server: a client must not read it as one.
        for (const session of target.sessions.values()) session.sendOnDataTrack(packet.toBinary());
      } else {
        forward(target, packet, undefined);
      }
      return { sent: true };
    }],
    ['POST', /^\/rooms\/([^/]+)\/participants\/([^/]+)\/remove$/, ([name, identity], body) => {
      const reason = reasonOf(body.reason, DisconnectReason.PARTICIPANT_REMOVED);
      participant(name, identity).close(reason);
      return { removed: identity };
    }],
    ['POST', /^\/rooms\/([^/]+)\/participants\/([^/]+)\/drop$/, ([name, identity], body) => {
      if (body.resume !== undefined && typeof body.resume !== 'boolean') throw new HttpError(400, 'resume must be a boolean');
      if (body.cut_resume !== undefined && typeof body.cut_resume !== 'boolean') {
        throw new HttpError(400, 'cut_resume must be a boolean');
      }
      const session = participant(name, identity);
      session.cutNextResume = body.cut_resume === true;
      // Cut as a network would: the session waits for a resume. Without resume it is gone at once,
      // so a resume is refused and the client must rejoin in full.
      if (body.resume === false) session.close(DisconnectReason.SIGNAL_CLOSE, { notify: false, abrupt: true });
      else session.ws.terminate();
      return { dropped: identity };
    }],
    ['POST', /^\/rooms\/([^/]+)\/participants\/([^/]+)\/fail_restart$/, ([name, identity]) => {
      participant(name, identity).failNextRestart = true;
      return { failing: identity };
    }],
    ['POST', /^\/rooms\/([^/]+)\/participants\/([^/]+)\/stall$/, ([name, identity], body) => {
      if (typeof body.ms !== 'number' || !(body.ms > 0)) throw new HttpError(400, 'ms must be a positive number');
      if (body.signal !== undefined && typeof body.signal !== 'boolean') throw new HttpError(400, 'signal must be a boolean');
      participant(name, identity).stall(body.ms, { signal: body.signal === true });
      return { stalled: identity };
    }],
    // An identity's network out: it need not be in the room now (a rejoin meets it too).
    ['POST', /^\/rooms\/([^/]+)\/participants\/([^/]+)\/outage$/, ([name, identity], body) => {
      if (typeof body.ms !== 'number' || !(body.ms > 0)) throw new HttpError(400, 'ms must be a positive number');
      const signal = body.signal ?? 'pass';
      const connect = body.connect ?? 'pass';
      if (!SIGNAL_MODES.includes(signal)) throw new HttpError(400, `signal must be one of ${SIGNAL_MODES.join(', ')}`);
      if (!CONNECT_MODES.includes(connect)) throw new HttpError(400, `connect must be one of ${CONNECT_MODES.join(', ')}`);
      const outage = room(name).outages.start(identity, { ms: body.ms, signal, connect });
      return { outage: identity, until: outage.until };
    }],
    ['POST', /^\/rooms\/([^/]+)\/participants\/([^/]+)\/offer$/, ([name, identity], body) => {
      if (typeof body.sdp !== 'string') throw new HttpError(400, 'sdp is required');
      participant(name, identity).sendStrayOffer(body.sdp);
      return { sent: true };
    }],
    ['POST', /^\/rooms\/([^/]+)\/participants\/([^/]+)\/spike$/, ([name, identity], body) => {
      if (typeof body.ms !== 'number' || !(body.ms > 0) || body.ms > 10000) {
        throw new HttpError(400, 'ms must be a number of milliseconds from 1 to 10000');
      }
      participant(name, identity).spike(body.ms);
      return { spiked: identity };
    }],
    ['GET', /^\/rooms\/([^/]+)\/log$/, ([name], _, query) => {
      const identity = query.get('identity');
      const type = query.get('type');
      return {
        entries: room(name).log.filter((e) => (!identity || e.identity === identity) && (!type || e.type === type)),
      };
    }],
    ['POST', /^\/tokens$/, async (_, body) => {
      if (typeof body.identity !== 'string') throw new HttpError(400, 'identity is required');
      if (typeof body.room !== 'string') throw new HttpError(400, 'room is required');
      if (body.ttl !== undefined && typeof body.ttl !== 'number') throw new HttpError(400, 'ttl must be seconds');
      const token = await mintToken({
        apiKey,
        apiSecret,
        identity: body.identity,
        room: body.room,
        name: typeof body.name === 'string' ? body.name : undefined,
        metadata: typeof body.metadata === 'string' ? body.metadata : undefined,
        kind: typeof body.kind === 'string' ? body.kind : undefined,
        attributes: body.attributes && typeof body.attributes === 'object' ? body.attributes : undefined,
        ttl: body.ttl,
        grant: body.grant && typeof body.grant === 'object' ? body.grant : undefined,
      });
      return { token };
    }],
  ];

  const server = createServer(async (req, res) => {
    const reply = (status, value) => {
      res.writeHead(status, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify(value));
    };
    try {
      const url = new URL(req.url, 'http://127.0.0.1');
      let pathMatched = false;
      for (const [method, pattern, handler] of routes) {
        const match = pattern.exec(url.pathname);
        if (!match) continue;
        pathMatched = true;
        if (method !== req.method) continue;
        const params = match.slice(1).map(decodeParam);
        const body = req.method === 'POST' ? await readJson(req) : {};
        reply(200, await handler(params, body, url.searchParams));
        return;
      }
      throw new HttpError(pathMatched ? 405 : 404, pathMatched ? 'method not allowed' : 'not found');
    } catch (err) {
      reply(err instanceof HttpError ? err.status : 500, { error: err.message });
    }
  });
  // Tests' fetch keeps idle sockets 4 s; were the server to close them after 5 s, a loaded test
  // process whose timers ran late could reuse a socket the server had just closed.
  server.keepAliveTimeout = 60000;
  return server;
}
