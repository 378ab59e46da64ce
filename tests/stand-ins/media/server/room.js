// A room: its participants (signalling sessions by sid) and the log of what they sent.
import { Room as RoomInfo } from '@livekit/protocol';
import { newSid } from './ids.js';
import { Outages } from './outage.js';

export class Room {
  constructor(name) {
    this.name = name;
    this.sid = newSid('RM_');
    this.createdAt = Date.now();
    this.sessions = new Map();
    // What participants sent, in order: { type: 'data' | 'dtmf' | 'mute', identity, sid, at, ... }.
    this.log = [];
    // Participants' network outages, by identity.
    this.outages = new Outages({
      sessionsOf: (identity) => [...this.sessions.values()].filter((s) => s.identity === identity),
      record: (entry) => this.log.push(entry),
    });
  }

  info() {
    const publishers = [...this.sessions.values()].filter((s) => s.tracks.size > 0).length;
    return new RoomInfo({
      sid: this.sid,
      name: this.name,
      emptyTimeout: 300,
      departureTimeout: 20,
      creationTime: BigInt(Math.floor(this.createdAt / 1000)),
      creationTimeMs: BigInt(this.createdAt),
      numParticipants: this.sessions.size,
      numPublishers: publishers,
    });
  }

  byIdentity(identity) {
    for (const s of this.sessions.values()) if (s.identity === identity) return s;
    return undefined;
  }

  others(session) {
    return [...this.sessions.values()].filter((s) => s !== session);
  }

  record(session, type, fields) {
    this.log.push({ type, identity: session.identity, sid: session.sid, at: Date.now(), ...fields });
  }

  // Tells everyone but `about` of its new state.
  broadcastUpdate(about) {
    if (about.hidden) return;
    const info = about.info();
    for (const s of this.others(about)) s.sendUpdate([info]);
  }
}

// Rooms by name; auto-created on join unless turned off.
export class Rooms {
  constructor({ autoCreate }) {
    this.autoCreate = autoCreate;
    this.byName = new Map();
  }

  get(name) {
    return this.byName.get(name);
  }

  create(name) {
    let room = this.byName.get(name);
    if (!room) {
      room = new Room(name);
      this.byName.set(name, room);
    }
    return room;
  }

  delete(name) {
    const room = this.byName.get(name);
    this.byName.delete(name);
    room?.outages.endAll();
    return room;
  }

  list() {
    return [...this.byName.values()];
  }
}
