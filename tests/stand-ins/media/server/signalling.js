// A session's signalling: the messages to and from the client over its WebSocket, held while
// its identity's network is out (outage.js), the token refreshes, and the resume that moves the session to a new socket.
import {
  ClientConfiguration, DisconnectReason, LeaveRequest, LeaveRequest_Action, ParticipantUpdate, Pong,
  ReconnectResponse, RoomUpdate, ServerInfo, ServerInfo_Edition, SignalRequest, SignalResponse, SignalTarget,
} from '@livekit/protocol';
import { createHash } from 'node:crypto';
import { newSid } from './ids.js';

export const SERVER_VERSION = '1.9.0';
const SERVER_PROTOCOL = 16;
export const PING_INTERVAL = 5;
export const PING_TIMEOUT = 15;
const WS_PING_MS = 10_000;

// Tokens the server hands out last this long, or as long as the one they replace.
const REFRESHED_TOKEN_MS = 10 * 60_000;

// A token's fingerprint for the log, so tests can tell which token a join used.
export function tokenFingerprint(token) {
  return createHash('sha256').update(token).digest('hex').slice(0, 16);
}

// Made at each start, as LiveKit makes its node's id (routing/node.go): a client can tell a
// server that restarted.
const NODE_ID = newSid('ND_');

export function serverInfo() {
  return new ServerInfo({
    edition: ServerInfo_Edition.Standard,
    version: SERVER_VERSION,
    protocol: SERVER_PROTOCOL,
    nodeId: NODE_ID,
  });
}

// Methods of Session (see session.js).
export const signalling = {
  // `sent` is called once the message is written out.
  send(kind, value, sent) {
    if (this.closed || this.ws.readyState !== this.ws.OPEN) return;
    const message = new SignalResponse({ message: { case: kind, value } });
    if (this.heldSignal) this.heldSignal.out.push([message.toBinary(), sent]);
    else this.ws.send(message.toBinary(), sent);
  },

  sendUpdate(participants) {
    this.send('update', new ParticipantUpdate({ participants }));
  },

  // Signalling goes over `ws` from now on; a socket replaced by a resume is no longer heard. An
  // outage of this identity that holds the signalling holds the new socket too.
  attach(ws) {
    this.ws = ws;
    this.heldSignal = undefined;
    ws.on('message', (data, isBinary) => {
      if (ws !== this.ws) return;
      if (this.heldSignal) this.heldSignal.in.push([data, isBinary]);
      else this.onMessage(data, isBinary);
    });
    ws.on('close', (code) => {
      if (ws !== this.ws) return;
      if (this.heldSignal) this.heldSignal.closedBy = code;
      else this.onSocketClosed(code);
    });
    ws.on('error', () => {});
    clearInterval(this.wsPing);
    this.wsPing = setInterval(() => { if (!this.heldSignal) ws.ping(); }, WS_PING_MS);
    if (this.room.outages.signalHeld(this.identity)) this.holdSignal();
  },

  // Closes the socket, or once the held signalling is through.
  closeSocket({ abrupt = false } = {}) {
    if (this.heldSignal) this.heldSignal.close = abrupt ? 'terminate' : 1000;
    else if (abrupt) this.ws.terminate();
    else this.ws.close(1000);
  },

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
  },

  // Stalls the path to the client for `ms`, as an outage of its identity (outage.js): no media
  // either way, and with `signal` the network is dead for everything: no signalling either way
  // (held, then delivered in order) and new connections held too.
  stall(ms, { signal = false } = {}) {
    this.room.record(this, 'stall', { ms, signal });
    this.room.outages.start(this.identity, {
      ms, signal: signal ? 'hold' : 'pass', connect: signal ? 'hold' : 'pass',
    });
  },

  // Holds this socket's signalling until the identity's outage ends.
  holdSignal() {
    if (this.heldSignal || this.closed) return;
    const held = { ws: this.ws, in: [], out: [] };
    this.heldSignal = held;
    this.room.outages.keep(this.identity, () => this.flushHeldSignal(held));
  },

  // The outage is over: what was held goes through in order, on the socket it was held on.
  flushHeldSignal(held) {
    if (this.heldSignal === held) this.heldSignal = undefined;
    const { ws } = held;
    for (const [bytes, sent] of held.out) {
      if (ws.readyState === ws.OPEN) ws.send(bytes, sent);
    }
    if (held.close === 'terminate') ws.terminate();
    else if (held.close) ws.close(held.close);
    if (ws !== this.ws || this.closed) return;
    for (const [data, isBinary] of held.in) this.onMessage(data, isBinary);
    if (held.closedBy !== undefined) this.onSocketClosed(held.closedBy);
  },

  // A fresh token for reconnecting with, as LiveKit sends after the join and every few minutes.
  async refreshToken() {
    if (this.closed || this.signalLost || !this.mint) return;
    const remaining = (this.claims.expiresAt ?? 0) - Date.now();
    const token = await this.mint(this.claims, Math.ceil(Math.max(REFRESHED_TOKEN_MS, remaining) / 1000));
    if (this.closed || this.signalLost) return;
    this.room.record(this, 'refresh_token', { token: tokenFingerprint(token) });
    this.send('refreshToken', token);
  },

  startTokenRefresh() {
    clearInterval(this.refreshTimer);
    this.refreshToken().catch(() => {});
    this.refreshTimer = setInterval(() => this.refreshToken().catch(() => {}), this.behaviour.tokenRefreshMs);
    this.refreshTimer.unref?.();
  },

  // The same participant on a new socket (`reconnect=1`): what LiveKit sends on a resume, then an
  // ICE restart of the subscriber connection. Nobody else sees anything.
  resume(ws, fields = {}) {
    clearTimeout(this.disconnectTimer);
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
    if (this.failNextRestart) {
      // As LiveKit when the subscriber's ICE restart fails (participant.go ICERestart ->
      // IssueFullReconnect): a leave asking for a full reconnect, the socket closed, the
      // participant closed.
      this.failNextRestart = false;
      this.room.record(this, 'restart_failed', {});
      this.send('leave', new LeaveRequest({
        canReconnect: true, reason: DisconnectReason.STATE_MISMATCH, action: LeaveRequest_Action.RECONNECT,
      }));
      this.close(DisconnectReason.STATE_MISMATCH, { notify: false });
      return;
    }
    // An offer that went out on the old socket is replaced; its answer (old id) is ignored.
    this.enqueue(() => {
      this.offerInFlight = false;
      this.offerPending = false;
      this.subscriberPath?.restarted();
      return this.negotiateSubscriber({ iceRestart: true });
    });
    if (!cut) this.startTokenRefresh();
  },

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
  },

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
  },
};
