// LiveKit's server API (Twirp RoomService) as a LiveKit server answers it, so an engine built on
// livekit-server-sdk's RoomServiceClient can drive the rooms: create, list and delete rooms, list,
// look up and remove participants, mute their tracks, and send data packets as the server.
import {
  CreateRoomRequest, DeleteRoomRequest, DeleteRoomResponse, DisconnectReason, ListParticipantsRequest,
  ListParticipantsResponse, ListRoomsRequest, ListRoomsResponse, MuteRoomTrackRequest, MuteRoomTrackResponse,
  MuteTrackRequest, RemoveParticipantResponse, RoomParticipantIdentity, SendDataRequest, SendDataResponse,
} from '@livekit/protocol';
import { TokenVerifier } from 'livekit-server-sdk';
import { forward, serverPacket } from './data.js';

const PREFIX = '/twirp/livekit.RoomService/';
const LEEWAY_SECONDS = 60;

class TwirpError extends Error {
  constructor(status, code, message) {
    super(message);
    this.status = status;
    this.code = code;
  }
}

const unauthenticated = (text) => new TwirpError(401, 'unauthenticated', text);
const denied = () => new TwirpError(403, 'permission_denied', 'permissions denied');
const notFound = (text) => new TwirpError(404, 'not_found', text);
const invalid = (text) => new TwirpError(400, 'invalid_argument', text);
const precondition = (text) => new TwirpError(412, 'failed_precondition', text);

async function grantsOf(header, keys) {
  if (typeof header !== 'string' || !header.startsWith('Bearer ')) throw unauthenticated('no authorization token');
  const token = header.slice('Bearer '.length).trim();
  const parts = token.split('.');
  let claimed;
  try {
    claimed = JSON.parse(Buffer.from(parts[1] ?? '', 'base64url').toString('utf8'));
  } catch {
    throw unauthenticated('invalid authorization token');
  }
  const secret = typeof claimed?.iss === 'string' ? keys.get(claimed.iss) : undefined;
  if (secret === undefined) throw unauthenticated('invalid API key');
  try {
    const claims = await new TokenVerifier(claimed.iss, secret).verify(token, LEEWAY_SECONDS);
    return claims.video ?? {};
  } catch (err) {
    throw unauthenticated(`invalid token: ${err.code || 'bad token'}`);
  }
}

// roomAdmin for the named room, as LiveKit checks it for participant and data calls.
function requireAdmin(video, room) {
  if (video.roomAdmin !== true || (video.room && video.room !== room)) throw denied();
}

// `remoteUnmute`: whether an unmute may come from the server API (LiveKit's
// `room.enable_remote_unmute`, off by default).
export function createRoomService({ rooms, keys, log = () => {}, remoteUnmute = false }) {
  const roomNamed = (name) => {
    if (!name) throw invalid('room name cannot be empty');
    const found = rooms.get(name);
    if (!found) throw notFound('requested room does not exist');
    return found;
  };
  const participantIn = (room, identity) => {
    const found = room.byIdentity(identity);
    if (!found) throw notFound('participant does not exist');
    return found;
  };

  const methods = {
    CreateRoom: [CreateRoomRequest, (video, req) => {
      if (video.roomCreate !== true) throw denied();
      if (!req.name) throw invalid('room name cannot be empty');
      return rooms.create(req.name).info();
    }],
    ListRooms: [ListRoomsRequest, (video, req) => {
      if (video.roomList !== true) throw denied();
      const wanted = new Set(req.names);
      return new ListRoomsResponse({
        rooms: rooms.list().filter((r) => wanted.size === 0 || wanted.has(r.name)).map((r) => r.info()),
      });
    }],
    DeleteRoom: [DeleteRoomRequest, (video, req) => {
      if (video.roomCreate !== true) throw denied();
      const room = roomNamed(req.room);
      rooms.delete(room.name);
      for (const s of [...room.sessions.values()]) s.close(DisconnectReason.ROOM_DELETED);
      return new DeleteRoomResponse();
    }],
    ListParticipants: [ListParticipantsRequest, (video, req) => {
      requireAdmin(video, req.room);
      return new ListParticipantsResponse({
        participants: [...roomNamed(req.room).sessions.values()].map((s) => s.info()),
      });
    }],
    GetParticipant: [RoomParticipantIdentity, (video, req) => {
      requireAdmin(video, req.room);
      return participantIn(roomNamed(req.room), req.identity).info();
    }],
    RemoveParticipant: [RoomParticipantIdentity, (video, req) => {
      requireAdmin(video, req.room);
      participantIn(roomNamed(req.room), req.identity).close(DisconnectReason.PARTICIPANT_REMOVED);
      return new RemoveParticipantResponse();
    }],
    MutePublishedTrack: [MuteRoomTrackRequest, (video, req) => {
      requireAdmin(video, req.room);
      const session = participantIn(roomNamed(req.room), req.identity);
      const publication = session.tracks.get(req.trackSid);
      if (!publication) throw notFound('track does not exist');
      if (!req.muted && !remoteUnmute) throw precondition('remote unmute not enabled');
      // LiveKit tells the publisher to mute and shows everyone the track's new state.
      session.send('mute', new MuteTrackRequest({ sid: req.trackSid, muted: req.muted }));
      if (publication.info.muted !== req.muted) {
        publication.info.muted = req.muted;
        session.changed();
      }
      session.room.record(session, 'server_mute', { track_sid: req.trackSid, muted: req.muted });
      return new MuteRoomTrackResponse({ track: publication.info });
    }],
    SendData: [SendDataRequest, (video, req) => {
      requireAdmin(video, req.room);
      const room = roomNamed(req.room);
      const destinationIdentities = [...req.destinationIdentities];
      const packet = serverPacket({
        payload: req.data,
        topic: req.topic,
        reliable: req.kind !== 1,
        destinationIdentities,
      });
      room.log.push({ type: 'server_data', identity: '', sid: '', at: Date.now(), topic: req.topic ?? '',
        payload: Buffer.from(req.data).toString('utf8'), destination_identities: destinationIdentities });
      forward(room, packet, undefined);
      return new SendDataResponse();
    }],
  };

  // Answers the request when it is a RoomService call; false otherwise.
  return async function handle(req, res, pathname) {
    if (!pathname.startsWith(PREFIX)) return false;
    const reply = (status, body, type) => {
      res.writeHead(status, { 'Content-Type': type });
      res.end(body);
    };
    try {
      const method = methods[pathname.slice(PREFIX.length)];
      if (!method) throw new TwirpError(404, 'bad_route', `no handler for path ${pathname}`);
      if (req.method !== 'POST') throw new TwirpError(404, 'bad_route', 'unsupported method (only POST is allowed)');
      const video = await grantsOf(req.headers.authorization, keys);
      const chunks = [];
      for await (const chunk of req) chunks.push(chunk);
      const body = Buffer.concat(chunks);
      const binary = (req.headers['content-type'] ?? '').startsWith('application/protobuf');
      const [Request, act] = method;
      let request;
      try {
        request = binary ? Request.fromBinary(body) : Request.fromJson(JSON.parse(body.toString('utf8') || '{}'),
          { ignoreUnknownFields: true });
      } catch {
        throw new TwirpError(400, 'malformed', 'the request could not be decoded');
      }
      const answer = act(video, request);
      if (binary) reply(200, Buffer.from(answer.toBinary()), 'application/protobuf');
      else reply(200, JSON.stringify(answer.toJson()), 'application/json');
    } catch (err) {
      if (!(err instanceof TwirpError)) log(`room service failed: ${err?.stack || err}`);
      const e = err instanceof TwirpError ? err : new TwirpError(500, 'internal', 'internal error');
      reply(e.status, JSON.stringify({ code: e.code, msg: e.message }), 'application/json');
    }
    return true;
  };
}
