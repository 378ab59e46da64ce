// One participant's signalling session: its WebSocket, its publisher connection (the client
// offers) and its subscriber connection (the server offers, with the data channels to it).
import {
  ClientConfiguration, DisconnectReason, JoinResponse, LeaveRequest, LeaveRequest_Action,
  ParticipantInfo, ParticipantInfo_Kind, ParticipantInfo_State,
  ParticipantPermission, ParticipantUpdate, Pong, ReconnectResponse, RoomUpdate, ServerInfo, ServerInfo_Edition,
  SessionDescription,
  SignalRequest, SignalResponse, SignalTarget, SimulcastCodecInfo, TrackInfo, TrackPublishedResponse, TrackSource,
  TrackType, TrickleRequest,
} from '@livekit/protocol';
import { createHash, randomBytes, randomInt } from 'node:crypto';
import { kindOfLabel, LOSSY, onPublisherData, RELIABLE } from './data.js';
import { newSid } from './ids.js';
import { MediaPath } from './path.js';
import {
  OPUS, RED, redEnabled, createPeer, dataOnPortZero, directionsAsPion, directionsByMid, inactiveNotRejected,
  msidTracksByMid, preferRed, refuseSctp, trickleCandidates, withoutStun,
} from './peer.js';

export const SERVER_VERSION = '1.9.0';
const SERVER_PROTOCOL = 16;
const PING_INTERVAL = 5;
const PING_TIMEOUT = 15;
const WS_PING_MS = 10_000;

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

// Tokens the server hands out last this long, or as long as the one they replace.
const REFRESHED_TOKEN_MS = 10 * 60_000;

// A token's fingerprint for the log, so tests can tell which token a join used.
export function tokenFingerprint(token) {
  return createHash('sha256').update(token).digest('hex').slice(0, 16);
}

const KINDS = {
  standard: ParticipantInfo_Kind.STANDARD,
  ingress: ParticipantInfo_Kind.INGRESS,
  egress: ParticipantInfo_Kind.EGRESS,
  sip: ParticipantInfo_Kind.SIP,
  agent: ParticipantInfo_Kind.AGENT,
};

function serverInfo() {
  return new ServerInfo({
    edition: ServerInfo_Edition.Standard,
    version: SERVER_VERSION,
    protocol: SERVER_PROTOCOL,
    nodeId: 'ND_talvennestandin',
  });
}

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

  // --- signalling out

  // `sent` is called once the message is written out.
  send(kind, value, sent) {
    if (this.closed || this.ws.readyState !== this.ws.OPEN) return;
    const message = new SignalResponse({ message: { case: kind, value } });
    if (this.heldSignal) this.heldSignal.out.push([message.toBinary(), sent]);
    else this.ws.send(message.toBinary(), sent);
  }

  sendUpdate(participants) {
    this.send('update', new ParticipantUpdate({ participants }));
  }

  // --- start

  // Signalling goes over `ws` from now on; a socket replaced by a resume is no longer heard.
  attach(ws) {
    this.ws = ws;
    ws.on('message', (data, isBinary) => {
      if (ws !== this.ws) return;
      if (this.heldSignal) this.heldSignal.in.push([data, isBinary]);
      else this.onMessage(data, isBinary);
    });
    ws.on('close', (code) => { if (ws === this.ws) this.onSocketClosed(code); });
    ws.on('error', () => {});
    clearInterval(this.wsPing);
    this.wsPing = setInterval(() => { if (!this.heldSignal) ws.ping(); }, WS_PING_MS);
  }

  // A close without a leave. As LiveKit: a participant whose ICE never connected goes at once;
  // one whose did stays (seen by nobody) until its media fails, waiting for a resume.
  onSocketClosed(code) {
    this.room.record(this, 'signal_closed', { code });
    if (!this.mediaConnected || (code === 1000 && this.behaviour.closeOnNormalSocketClose)) {
      this.close(code === 1000 ? DisconnectReason.CLIENT_INITIATED : DisconnectReason.SIGNAL_CLOSE, { notify: false });
      return;
    }
    this.signalLost = true;
    clearInterval(this.wsPing);
  }

  // A peer connection failed (no packet from the client for the ICE timeouts, or werift gave
  // up on it): as LiveKit, a leave asking to resume, the socket closed with 1000, and the
  // participant closed unless a resume comes within the cleanup time.
  onMediaFailed(which) {
    if (this.closed) return;
    this.room.record(this, 'media_failed', { connection: which });
    if (!this.signalLost) {
      this.flushHeldSignal();
      this.send('leave', new LeaveRequest({
        reason: DisconnectReason.CONNECTION_TIMEOUT, action: LeaveRequest_Action.RESUME,
      }));
      this.signalLost = true;
      clearInterval(this.wsPing);
      this.ws.close(1000);
    }
    clearTimeout(this.disconnectTimer);
    this.disconnectTimer = setTimeout(() => this.close(DisconnectReason.CONNECTION_TIMEOUT, { notify: false }),
      this.behaviour.disconnectCleanupMs);
  }

  // Stalls the path to the client for `ms`: no media either way, and with `signal` no
  // signalling either way (held, then delivered in order).
  stall(ms, { signal = false } = {}) {
    for (const path of this.paths ?? []) path.stall(ms);
    this.room.record(this, 'stall', { ms, signal });
    if (!signal || this.heldSignal) return;
    this.heldSignal = { in: [], out: [] };
    this.heldTimer = setTimeout(() => this.flushHeldSignal(), ms);
  }

  flushHeldSignal() {
    clearTimeout(this.heldTimer);
    const held = this.heldSignal;
    this.heldSignal = undefined;
    if (!held) return;
    for (const [bytes, sent] of held.out) {
      if (this.ws.readyState === this.ws.OPEN) this.ws.send(bytes, sent);
    }
    for (const [data, isBinary] of held.in) this.onMessage(data, isBinary);
  }

  // A fresh token for reconnecting with, as LiveKit sends after the join and every few minutes.
  async refreshToken() {
    if (this.closed || this.signalLost || !this.mint) return;
    const remaining = (this.claims.expiresAt ?? 0) - Date.now();
    const token = await this.mint(this.claims, Math.ceil(Math.max(REFRESHED_TOKEN_MS, remaining) / 1000));
    if (this.closed || this.signalLost) return;
    this.room.record(this, 'refresh_token', { token: tokenFingerprint(token) });
    this.send('refreshToken', token);
  }

  startTokenRefresh() {
    clearInterval(this.refreshTimer);
    this.refreshToken().catch(() => {});
    this.refreshTimer = setInterval(() => this.refreshToken().catch(() => {}), this.behaviour.tokenRefreshMs);
    this.refreshTimer.unref?.();
  }

  // The same participant on a new socket (`reconnect=1`): what LiveKit sends on a resume, then an
  // ICE restart of the subscriber connection. Nobody else sees anything.
  resume(ws, fields = {}) {
    clearTimeout(this.disconnectTimer);
    this.flushHeldSignal();
    this.signalLost = false;
    const old = this.ws;
    this.attach(ws);
    if (old !== ws) old.terminate();
    this.room.record(this, 'resume', fields);
    this.send('reconnect', new ReconnectResponse({
      iceServers: [],
      clientConfiguration: new ClientConfiguration({}),
      serverInfo: serverInfo(),
      lastMessageSeq: this.lastSequence,
    }));
    const everyone = this.room.others(this).filter((s) => !s.hidden).map((s) => s.info());
    this.sendUpdate([...everyone, this.info()]);
    // A network that fails again right after the resume (see the control API's `drop`).
    const cut = this.cutNextResume;
    this.cutNextResume = false;
    this.send('roomUpdate', new RoomUpdate({ room: this.room.info() }), cut ? () => ws.terminate() : undefined);
    // An offer that went out on the old socket is replaced; its answer (old id) is ignored.
    this.enqueue(() => {
      this.offerInFlight = false;
      this.offerPending = false;
      this.subscriberPath?.restarted();
      return this.negotiateSubscriber({ iceRestart: true });
    });
    if (!cut) this.startTokenRefresh();
  }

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

  // --- signalling in

  onMessage(data, isBinary) {
    if (!isBinary) return; // signalling is binary protobuf
    let request;
    try {
      request = SignalRequest.fromBinary(new Uint8Array(data));
    } catch {
      return; // not a SignalRequest: dropped
    }
    const { case: kind, value } = request.message;
    switch (kind) {
      case 'offer':
        this.enqueue(() => this.onPublisherOffer(value));
        break;
      case 'answer':
        this.enqueue(() => this.onSubscriberAnswer(value));
        break;
      case 'trickle':
        this.enqueue(() => this.onTrickle(value));
        break;
      case 'addTrack':
        this.onAddTrack(value);
        break;
      case 'mute':
        this.onMute(value);
        break;
      case 'subscription':
        this.enqueue(() => this.onSubscription(value));
        break;
      case 'leave':
        this.room.record(this, 'leave', { reason: DisconnectReason[value.reason] ?? String(value.reason) });
        this.close(value.reason || DisconnectReason.CLIENT_INITIATED, { notify: false });
        break;
      case 'ping':
        this.send('pong', BigInt(Date.now()));
        break;
      case 'pingReq':
        this.send('pongResp', new Pong({ lastPingTimestamp: value.timestamp, timestamp: BigInt(Date.now()) }));
        break;
      default:
        break; // not used by the tests' clients
    }
  }

  async onPublisherOffer(description) {
    this.publisherMsids = msidTracksByMid(description.sdp);
    // New ICE credentials from the client: its ICE restart, after which the path may connect again.
    const ufrag = /(?:^|\r?\n)a=ice-ufrag:(\S+)/.exec(description.sdp)?.[1];
    if (this.publisherUfrag !== undefined && ufrag !== this.publisherUfrag) this.publisherPath?.restarted();
    this.publisherUfrag = ufrag;
    // Decided by the first offer with data: SCTP starts once, or never.
    if (this.publisherData === undefined && /(^|\r?\n)m=application /.test(description.sdp)) {
      this.publisherData = this.behaviour.acceptBundleOnlyData || !dataOnPortZero(description.sdp);
      if (!this.publisherData) this.log(`session ${this.identity}: data m-line on port 0 refused`);
    }
    // RED is answered first for a track that has it enabled, whatever the offer's order; a track
    // bound with RED keeps it when the client offers again.
    const sdp = preferRed(description.sdp, (mid) => {
      const bound = [...this.tracks.values()].find((p) => p.info.mid === mid);
      const info = bound?.info ?? this.pendingFor(this.publisherMsids.get(mid), TrackType.AUDIO)?.info;
      return info !== undefined && redEnabled(info);
    });
    await this.publisher.setRemoteDescription({ type: 'offer', sdp });
    if (this.publisherData === false) refuseSctp(this.publisher);
    const answer = await this.publisher.createAnswer();
    withoutStun(this.publisher);
    await this.publisher.setLocalDescription(answer);
    this.send('answer', new SessionDescription({
      type: 'answer',
      sdp: this.publisher.localDescription.sdp,
      id: description.id,
    }));
    this.publisherGathered();
  }

  async onSubscriberAnswer(description) {
    if (!this.offerInFlight) return;
    if (description.id !== 0 && description.id !== this.offerId) return; // answer to an old offer
    await this.subscriber.setRemoteDescription({ type: 'answer', sdp: description.sdp });
    this.offerInFlight = false;
    clearTimeout(this.negotiationTimer);
    this.room.record(this, 'subscriber_answer', {
      offer_id: this.offerId, directions: directionsByMid(description.sdp),
    });
    for (const transceiver of this.freeTransceivers) {
      if (typeof transceiver.freed === 'number' && transceiver.freed <= this.offerId) transceiver.freed = 'answered';
    }
    for (const subscription of this.subscriptions.values()) {
      if (subscription.offerId !== undefined && subscription.offerId <= this.offerId) subscription.answered = true;
    }
    if (this.iceRestarting) {
      // werift restarts ICE without checking the new generation while its DTLS is up, and sends
      // nothing until a check from the other side nominates a pair; a LiveKit server checks at
      // once, as the controlling agent.
      this.iceRestarting = false;
      for (const { iceTransport } of this.subscriber.dtlsTransports) {
        if (!iceTransport.connection.nominated) iceTransport.start().catch(() => {});
      }
    }
    if (this.offerPending) {
      this.offerPending = false;
      await this.negotiateSubscriber();
    }
  }

  async onTrickle(trickle) {
    let candidate;
    try {
      candidate = JSON.parse(trickle.candidateInit);
    } catch {
      return;
    }
    if (!candidate || typeof candidate.candidate !== 'string') return;
    const pc = trickle.target === SignalTarget.SUBSCRIBER ? this.subscriber : this.publisher;
    try {
      await pc.addIceCandidate(candidate);
    } catch (err) {
      this.log(`session ${this.identity}: candidate refused: ${err?.message || err}`);
    }
  }

  onAddTrack(request) {
    if (!this.canPublish) return;
    const type = request.type === TrackType.VIDEO ? TrackType.VIDEO : TrackType.AUDIO;
    const info = new TrackInfo({
      sid: newSid(type === TrackType.AUDIO ? 'TR_A' : 'TR_V'),
      type,
      name: request.name,
      muted: request.muted,
      source: request.source || (type === TrackType.AUDIO ? TrackSource.MICROPHONE : TrackSource.CAMERA),
      mimeType: type === TrackType.AUDIO ? 'audio/opus' : 'video/VP8',
      disableDtx: request.disableDtx,
      disableRed: request.disableRed,
      stereo: request.stereo,
      stream: request.stream,
      audioFeatures: request.audioFeatures,
      // One codec, its type known once media is bound (as LiveKit makes it without simulcast codecs).
      codecs: [new SimulcastCodecInfo({ cid: request.cid })],
    });
    this.pending.push({ cid: request.cid, info });
    this.send('trackPublished', new TrackPublishedResponse({ cid: request.cid, track: info }));
  }

  onMute(request) {
    this.room.record(this, 'mute', { track_sid: request.sid, muted: request.muted });
    const publication = this.tracks.get(request.sid)
      ?? this.pending.find((p) => p.info.sid === request.sid);
    if (!publication || publication.info.muted === request.muted) return;
    publication.info.muted = request.muted;
    if (this.tracks.has(request.sid)) this.changed();
  }

  // --- publisher connection

  setupPublisher() {
    this.publisherGathered = trickleCandidates(this.publisher, (candidate, final) => this.send('trickle', new TrickleRequest({
      candidateInit: JSON.stringify(candidate), target: SignalTarget.PUBLISHER, final,
    })));
    this.publisher.onDataChannel.subscribe((channel) => {
      const kind = kindOfLabel(channel.label);
      if (kind === undefined) return;
      if (!this.subscriberPrimary) this.useDownstream(kind, channel);
      channel.onMessage.subscribe((data) => {
        if (this.closed || !this.canPublishData) return;
        onPublisherData(this.room, this, kind, data);
      });
    });
    this.publisher.ontrack = (event) => this.onPublishedRtp(event.track, event.transceiver);
    this.publisher.connectionStateChange.subscribe((state) => this.onConnectionState(state, 'publisher'));
  }

  // The AddTrackRequest an m-line's media is for: by cid (the msid track id), then by kind.
  pendingFor(cid, kind) {
    return this.pending.find((p) => p.cid === cid) ?? this.pending.find((p) => p.info.type === kind);
  }

  // RTP arrived for a new m-line of the publisher connection: bind it to its AddTrackRequest.
  onPublishedRtp(track, transceiver) {
    const kind = track.kind === 'video' ? TrackType.VIDEO : TrackType.AUDIO;
    const cid = this.publisherMsids?.get(transceiver.mid ?? '');
    const pending = this.pendingFor(cid, kind);
    if (!pending) return; // media nobody announced: ignored
    this.pending.splice(this.pending.indexOf(pending), 1);
    const { cid: announced, info } = pending;
    info.mid = transceiver.mid ?? '';
    // The track takes the codec its publisher sends (audio/red when RED was answered first), as
    // LiveKit sets it on binding; what subscribers are offered follows from it.
    const codec = transceiver.codecs[0]?.mimeType.toLowerCase();
    if (codec) {
      info.mimeType = codec;
      if (info.codecs.length === 1 && !info.codecs[0].mimeType) info.codecs[0].mimeType = codec;
    }
    // LiveKit binds by cid, then by kind; which one it took is in the log.
    this.room.record(this, 'track_bound', {
      track_sid: info.sid, cid: announced, sdp_track_id: cid ?? '', by: announced === cid ? 'cid' : 'kind',
      codec: info.mimeType,
    });
    // werift hands RED on as the Opus packets it carries (lost ones recovered from the copies),
    // which is what LiveKit's primary-codec receiver gives a subscriber that takes Opus alone; a
    // subscriber that takes RED has them encoded again by its sender.
    const publication = { info, track, listeners: new Set() };
    track.onReceiveRtp.subscribe((rtp) => {
      if (publication.listeners.size === 0) return;
      const bytes = rtp.serialize();
      for (const listener of publication.listeners) listener(bytes);
    });
    this.tracks.set(info.sid, publication);
    this.changed();
    for (const other of this.room.others(this)) {
      if (other.canSubscribe && other.autoSubscribe) other.subscribe(this, publication, true);
    }
  }

  // --- subscriber connection

  setupSubscriber() {
    this.subscriberGathered = trickleCandidates(this.subscriber, (candidate, final) => this.send('trickle', new TrickleRequest({
      candidateInit: JSON.stringify(candidate), target: SignalTarget.SUBSCRIBER, final,
    })));
    const reliable = this.subscriber.createDataChannel('_reliable', { ordered: true });
    const lossy = this.subscriber.createDataChannel('_lossy', { ordered: false, maxRetransmits: 0 });
    // As LiveKit, for data tracks; it carries their own packets, never DataPackets.
    this.dataTrack = this.subscriber.createDataChannel('_data_track', { ordered: false, maxRetransmits: 0 });
    if (this.subscriberPrimary) {
      this.useDownstream(RELIABLE, reliable);
      this.useDownstream(LOSSY, lossy);
    }
    this.subscriber.connectionStateChange.subscribe((state) => this.onConnectionState(state, 'subscriber'));
  }

  onConnectionState(state, which) {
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

  // Data to this participant goes on `channel`; queued reliable packets leave once it is open.
  useDownstream(kind, channel) {
    this.channels.set(kind, channel);
    if (kind !== RELIABLE) return;
    const flush = () => {
      const queued = this.reliableQueue;
      this.reliableQueue = [];
      for (const bytes of queued) channel.send(bytes);
    };
    if (channel.readyState === 'open') flush();
    else channel.stateChanged.subscribe((state) => { if (state === 'open') flush(); });
  }

  // Reliable packets wait for the subscriber's channel to open; lossy ones are dropped meanwhile.
  deliverData(kind, bytes) {
    if (this.closed) return;
    const channel = this.channels.get(kind);
    if (channel?.readyState === 'open') {
      channel.send(Buffer.from(bytes));
    } else if (kind === RELIABLE) {
      this.reliableQueue.push(Buffer.from(bytes));
    }
  }

  sendOnDataTrack(bytes) {
    if (!this.closed && this.dataTrack?.readyState === 'open') this.dataTrack.send(Buffer.from(bytes));
  }

  // UpdateSubscription: tracks asked for (or given up) by sid, for clients without auto-subscribe.
  onSubscription(request) {
    if (!this.canSubscribe) return;
    const sids = new Set([...request.trackSids, ...request.participantTracks.flatMap((p) => p.trackSids)]);
    for (const sid of sids) {
      if (!request.subscribe) {
        this.unsubscribe(sid);
        continue;
      }
      for (const other of this.room.others(this)) {
        const publication = other.tracks.get(sid);
        if (publication) this.subscribe(other, publication, true);
      }
    }
  }

  // Adds `publication` of `publisher` to this subscriber connection; the offer follows. Like
  // LiveKit for protocol > 3, a free m-line of the same kind (its track removed) is taken again,
  // with a new SSRC, before a new one is added.
  subscribe(publisher, publication, negotiate) {
    if (this.closed || this.subscriptions.has(publication.info.sid)) return;
    const kind = publication.info.type === TrackType.VIDEO ? 'video' : 'audio';
    const reuse = this.protocol > 3;
    // As pion, only an m-line whose removal the client has answered (it is no longer sending).
    let transceiver = reuse ? this.freeTransceivers.find((t) => t.kind === kind && t.freed === 'answered') : undefined;
    const reused = transceiver !== undefined;
    if (reused) {
      this.freeTransceivers.splice(this.freeTransceivers.indexOf(transceiver), 1);
      transceiver.sender.ssrc = randomBytes(4).readUInt32BE(0);
      transceiver.sender.rtxSsrc = randomBytes(4).readUInt32BE(0);
      transceiver.setDirection('sendonly');
    } else {
      transceiver = this.subscriber.addTransceiver(kind, { direction: 'sendonly' });
    }
    // RED first where the publisher's track has it, as LiveKit offers it; the answer decides.
    if (kind === 'audio') transceiver.codecs = redEnabled(publication.info) ? [RED, OPUS] : [OPUS];
    transceiver.sender.streamIds = [`${publisher.sid}|${publication.info.sid}`];
    transceiver.sender.trackId = publication.info.sid;
    // Media goes out once the answer to the offer carrying it is in, as a new sender is bound
    // only then (a reused m-line would otherwise carry an SSRC the client was not told of).
    const subscription = { transceiver, publication, reused, offerId: undefined, answered: false };
    subscription.listener = (bytes) => {
      if (subscription.answered) transceiver.sender.sendRtp(bytes).catch(() => {});
    };
    publication.listeners.add(subscription.listener);
    this.unlogged.push(subscription);
    this.subscriptions.set(publication.info.sid, subscription);
    if (negotiate) this.enqueue(() => this.negotiateSubscriber());
  }

  unsubscribe(trackSid) {
    const subscription = this.subscriptions.get(trackSid);
    if (!subscription) return;
    this.subscriptions.delete(trackSid);
    subscription.publication.listeners.delete(subscription.listener);
    if (this.closed) return;
    // The m-line stays for reuse, offered recvonly as a LiveKit server's is once its track went.
    subscription.transceiver.setDirection('inactive');
    subscription.transceiver.freed = 'pending';
    this.freeTransceivers.push(subscription.transceiver);
    this.enqueue(() => this.negotiateSubscriber());
  }

  // One offer at a time: changes while an offer is out are sent in the next one. An offer not
  // answered within the negotiation timeout makes the client reconnect in full, as LiveKit does.
  async negotiateSubscriber({ iceRestart = false } = {}) {
    if (this.offerInFlight) {
      this.offerPending = true;
      return;
    }
    this.offerInFlight = true;
    if (iceRestart) this.iceRestarting = true;
    const offer = await this.subscriber.createOffer({ iceRestart });
    withoutStun(this.subscriber);
    await this.subscriber.setLocalDescription(offer);
    this.offerId += 1;
    for (const transceiver of this.freeTransceivers) {
      if (transceiver.freed === 'pending') transceiver.freed = this.offerId;
    }
    for (const subscription of this.unlogged.splice(0)) {
      subscription.offerId = this.offerId;
      this.room.record(this, 'subscribe', {
        track_sid: subscription.publication.info.sid,
        mid: subscription.transceiver.mid ?? '',
        reused: subscription.reused,
        offer_id: this.offerId,
        red: subscription.transceiver.codecs[0] === RED,
      });
    }
    this.send('offer', new SessionDescription({
      type: 'offer',
      sdp: directionsAsPion(inactiveNotRejected(this.subscriber.localDescription.sdp)),
      id: this.offerId,
    }));
    this.subscriberGathered();
    clearTimeout(this.negotiationTimer);
    this.negotiationTimer = setTimeout(() => this.negotiationFailed(), this.behaviour.negotiationTimeoutMs);
  }

  // A subscriber offer of the test's making, outside the negotiation (for clients' error paths).
  sendStrayOffer(sdp) {
    this.send('offer', new SessionDescription({ type: 'offer', sdp, id: 0x7fffffff }));
  }

  negotiationFailed() {
    if (this.closed || !this.offerInFlight) return;
    this.log(`session ${this.identity}: offer ${this.offerId} not answered, full reconnect`);
    this.room.record(this, 'negotiation_failed', { offer_id: this.offerId });
    const leave = new LeaveRequest({
      canReconnect: true, reason: DisconnectReason.STATE_MISMATCH, action: LeaveRequest_Action.RECONNECT,
    });
    this.send('leave', leave);
    this.close(DisconnectReason.STATE_MISMATCH, { notify: false });
  }

  // --- end

  // Ends the session. `notify` sends the client a LeaveRequest first; `abrupt` drops the socket
  // without a close frame.
  close(reason, { notify = true, abrupt = false } = {}) {
    if (this.closed) return;
    if (notify) {
      this.send('leave', new LeaveRequest({ reason, action: LeaveRequest_Action.DISCONNECT }));
    }
    this.flushHeldSignal();
    this.closed = true;
    clearInterval(this.wsPing);
    clearInterval(this.refreshTimer);
    clearTimeout(this.negotiationTimer);
    clearTimeout(this.disconnectTimer);
    for (const path of this.paths ?? []) path.close();
    if (abrupt) this.ws.terminate();
    else this.ws.close(1000);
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

  // The participant update about a leaving publisher goes out before the offer that drops its
  // tracks, so unsubscribing is collected first and negotiated after.
  unsubscribeLater(trackSid) {
    (this.leaving ??= []).push(trackSid);
  }

  flushUnsubscribes() {
    const sids = this.leaving ?? [];
    this.leaving = [];
    for (const sid of sids) this.unsubscribe(sid);
  }
}
