// One participant's signalling session: its WebSocket, its publisher connection (the client
// offers) and its subscriber connection (the server offers, with the data channels to it).
// The class holds the state and the session's life; its other methods are in signalling.js,
// publisher.js, subscriber.js and subscriptions.js.
import {
  ClientConfiguration, DisconnectReason, JoinResponse, LeaveRequest, LeaveRequest_Action,
  ParticipantInfo, ParticipantInfo_Kind, ParticipantInfo_State, ParticipantPermission,
} from '@livekit/protocol';
import { randomInt } from 'node:crypto';
import { newSid } from './ids.js';
import { MediaPath } from './path.js';
import { createPeer } from './peer.js';
import { publishing } from './publisher.js';
import { PING_INTERVAL, PING_TIMEOUT, SERVER_VERSION, serverInfo, signalling } from './signalling.js';
import { spiking } from './spike.js';
import { subscribing } from './subscriber.js';
import { subscriptions } from './subscriptions.js';

export { SERVER_VERSION, tokenFingerprint } from './signalling.js';

// As a LiveKit server of before 1.13.3 does by default.
export const DEFAULT_BEHAVIOUR = {
  // Data channels on an application m-line offered on port 0 (bundle-only) open (pion 4.2.16 on).
  acceptBundleOnlyData: false,
  // A subscriber offer not answered by then ends in a leave asking for a full reconnect.
  negotiationTimeoutMs: 15_000,
  // A peer connection that hears nothing from the client this long is disconnected, and failed
  // that much later: the client is asked to resume (leave RESUME, the socket closed with 1000).
  iceDisconnectedMs: 10_000,
  iceFailedMs: 5_000,
  // How often the server checks the ICE pair (pion's keepalive interval).
  iceKeepaliveMs: 2_000,
  // After a media failure, the participant is closed unless it resumes within this.
  disconnectCleanupMs: 5_000,
  // A socket closed normally without a leave ends the session at once (kinder than LiveKit,
  // which keeps a participant whose ICE connected until its media fails).
  closeOnNormalSocketClose: false,
  // A fresh token goes to the client after its join (and each resume), then this often.
  tokenRefreshMs: 5 * 60_000,
  // An unmute may come from the server API (LiveKit's room.enable_remote_unmute).
  remoteUnmute: false,
};

const KINDS = {
  standard: ParticipantInfo_Kind.STANDARD,
  ingress: ParticipantInfo_Kind.INGRESS,
  egress: ParticipantInfo_Kind.EGRESS,
  sip: ParticipantInfo_Kind.SIP,
  agent: ParticipantInfo_Kind.AGENT,
};

export class Session {
  // `behaviour`: how the LiveKit server being stood in for behaves (see DEFAULT_BEHAVIOUR).
  // `mint(claims, ttlSeconds)` makes a token for refreshing.
  constructor({ room, ws, claims, query, log, behaviour = DEFAULT_BEHAVIOUR, mint }) {
    this.room = room;
    this.behaviour = { ...DEFAULT_BEHAVIOUR, ...behaviour };
    this.claims = claims;
    this.mint = mint;
    this.ws = ws;
    this.log = log;
    // The socket was cut while the media was up: the session waits for a resume.
    this.signalLost = false;
    this.mediaConnected = false;
    this.sid = newSid('PA_');
    this.identity = claims.identity;
    this.name = claims.name;
    this.metadata = claims.metadata;
    this.kind = KINDS[claims.kind] ?? ParticipantInfo_Kind.STANDARD;
    this.attributes = Object.fromEntries(
      Object.entries(claims.attributes).filter(([, v]) => typeof v === 'string'));
    const video = claims.video;
    this.canPublish = video.canPublish !== false;
    this.canSubscribe = video.canSubscribe !== false;
    this.canPublishData = video.canPublishData ?? this.canPublish;
    this.hidden = video.hidden === true;
    this.protocol = Number.parseInt(query.get('protocol') || '0', 10) || 0;
    // Downstream data goes on the primary connection: the subscriber from protocol 3 on.
    this.subscriberPrimary = this.protocol > 2 && video.canSubscribe !== false;
    this.autoSubscribe = !['0', 'false'].includes(query.get('auto_subscribe') ?? '1');
    this.state = ParticipantInfo_State.JOINED;
    this.joinedAt = Date.now();
    this.version = 1;
    this.disconnectReason = DisconnectReason.UNKNOWN_REASON;
    // Published tracks by sid: { info, track (werift remote track), listeners (Set of fn(buffer)) }.
    this.tracks = new Map();
    // AddTrackRequests not yet bound to incoming RTP, in order: { cid, info }.
    this.pending = [];
    // Subscriptions to others' tracks by track sid: { transceiver, listener, publication }.
    this.subscriptions = new Map();
    // Inactive subscriber transceivers, free to be taken again; subscriptions in no offer yet.
    this.freeTransceivers = [];
    this.unlogged = [];
    this.lastSequence = 0;
    this.channels = new Map();
    this.reliableQueue = [];
    // As LiveKit: the first offer's id is a random one from 1 to 256.
    this.offerId = randomInt(0, 256);
    this.offerInFlight = false;
    this.offerPending = false;
    this.closed = false;
    this.chain = Promise.resolve();
  }

  // --- what others see

  info() {
    return new ParticipantInfo({
      sid: this.sid,
      identity: this.identity,
      name: this.name,
      metadata: this.metadata,
      attributes: this.attributes,
      kind: this.kind,
      state: this.state,
      tracks: [...this.tracks.values()].map((t) => t.info),
      joinedAt: BigInt(Math.floor(this.joinedAt / 1000)),
      joinedAtMs: BigInt(this.joinedAt),
      version: this.version,
      isPublisher: this.tracks.size > 0,
      disconnectReason: this.disconnectReason,
      permission: new ParticipantPermission({
        canSubscribe: this.canSubscribe,
        canPublish: this.canPublish,
        canPublishData: this.canPublishData,
        hidden: this.hidden,
      }),
    });
  }

  changed() {
    this.version += 1;
    this.room.broadcastUpdate(this);
  }

  // --- start

  start() {
    this.attach(this.ws);

    // Both take RED over Opus: a publisher may send it, a subscriber may be sent it.
    this.publisher = createPeer({ red: true });
    this.subscriber = createPeer({ red: true });
    this.setupPublisher();
    this.setupSubscriber();
    const timings = {
      disconnectedMs: this.behaviour.iceDisconnectedMs,
      failedMs: this.behaviour.iceFailedMs,
      keepaliveMs: this.behaviour.iceKeepaliveMs,
    };
    const path = (pc, name) => new MediaPath(pc, name, {
      timings,
      dead: () => this.room.outages.mediaDead(this.identity),
      deadSince: () => this.room.outages.deadSince(this.identity),
      onFailed: () => this.onMediaFailed(name),
      log: (text) => this.log(`session ${this.identity}: ${text}`),
    });
    this.publisherPath = path(this.publisher, 'publisher');
    this.subscriberPath = path(this.subscriber, 'subscriber');
    this.paths = [this.publisherPath, this.subscriberPath];

    const others = this.room.others(this).filter((s) => !s.hidden).map((s) => s.info());
    this.send('join', new JoinResponse({
      room: this.room.info(),
      participant: this.info(),
      otherParticipants: others,
      serverVersion: SERVER_VERSION,
      serverInfo: serverInfo(),
      iceServers: [],
      subscriberPrimary: this.subscriberPrimary,
      clientConfiguration: new ClientConfiguration({}),
      pingInterval: PING_INTERVAL,
      pingTimeout: PING_TIMEOUT,
      fastPublish: false,
    }));
    this.room.broadcastUpdate(this);

    // The first subscriber offer carries the data channels and the tracks already in the room.
    if (this.canSubscribe && this.autoSubscribe) {
      for (const other of this.room.others(this)) {
        for (const publication of other.tracks.values()) this.subscribe(other, publication, false);
      }
    }
    this.enqueue(() => this.negotiateSubscriber());
    this.startTokenRefresh();
  }

  // Runs signalling work one step at a time, in arrival order.
  enqueue(fn) {
    this.chain = this.chain.then(() => (this.closed ? undefined : fn())).catch((err) => {
      this.log(`session ${this.identity}: ${err?.stack || err}`);
    });
    return this.chain;
  }

  // --- media

  onConnectionState(state, which) {
    this.log(`session ${this.identity}: ${which} connection ${state}`);
    if (state === 'connected') this.mediaConnected = true;
    // werift gave up on the connection (its consent expired, or the client closed it).
    if (this.mediaConnected && ['failed', 'closed'].includes(state)) {
      this.onMediaFailed(which);
      return;
    }
    if (state === 'connected' && this.state === ParticipantInfo_State.JOINED) {
      this.state = ParticipantInfo_State.ACTIVE;
      this.changed();
    }
  }

  // A peer connection failed (no packet from the client for the ICE timeouts, or werift gave
  // up on it): as LiveKit, a leave asking to resume, the socket closed with 1000, and the
  // participant closed unless a resume comes within the cleanup time.
  onMediaFailed(which) {
    if (this.closed) return;
    this.room.record(this, 'media_failed', { connection: which });
    if (!this.signalLost) {
      // Through a dead network the leave and the close arrive once it is back (if ever).
      this.send('leave', new LeaveRequest({
        reason: DisconnectReason.CONNECTION_TIMEOUT, action: LeaveRequest_Action.RESUME,
      }));
      this.signalLost = true;
      clearInterval(this.wsPing);
      this.closeSocket();
    }
    clearTimeout(this.disconnectTimer);
    this.disconnectTimer = setTimeout(() => this.close(DisconnectReason.CONNECTION_TIMEOUT, { notify: false }),
      this.behaviour.disconnectCleanupMs);
  }

  // --- end

  // Ends the session. `notify` sends the client a LeaveRequest first; `abrupt` drops the socket
  // without a close frame.
  close(reason, { notify = true, abrupt = false } = {}) {
    if (this.closed) return;
    if (notify) {
      this.send('leave', new LeaveRequest({ reason, action: LeaveRequest_Action.DISCONNECT }));
    }
    this.closed = true;
    clearInterval(this.wsPing);
    clearInterval(this.refreshTimer);
    clearTimeout(this.negotiationTimer);
    clearTimeout(this.disconnectTimer);
    for (const path of this.paths ?? []) path.close();
    this.closeSocket({ abrupt });
    if (this.room.sessions.get(this.sid) === this) this.room.sessions.delete(this.sid);
    for (const sid of [...this.subscriptions.keys()]) this.unsubscribe(sid);
    for (const publication of this.tracks.values()) {
      for (const other of this.room.others(this)) other.unsubscribeLater(publication.info.sid);
    }
    this.state = ParticipantInfo_State.DISCONNECTED;
    this.disconnectReason = reason;
    this.version += 1;
    this.room.broadcastUpdate(this);
    for (const other of this.room.others(this)) other.flushUnsubscribes();
    this.publisher?.close().catch(() => {});
    this.subscriber?.close().catch(() => {});
  }
}

Object.assign(Session.prototype, signalling, publishing, subscribing, subscriptions);
Object.assign(Session.prototype, spiking);
