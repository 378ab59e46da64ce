// A participant's network going dead for a while, by identity: it holds for every session the
// identity has and every one it makes meanwhile (a resume or a full rejoin does not escape it),
// as a real network outage would. What it does:
// - media: nothing either way on any of the identity's peer connections; the server's ICE agent
//   sees the silence and fails the connection as pion does for LiveKit (see path.js);
// - signalling `pass` (only the UDP is dead) or `hold`: nothing either way on its sockets until the
//   outage ends, then all of it delivered in order, closes included (TCP retransmits; neither end
//   learns anything meanwhile);
// - new connections `pass`, `reset` (refused at once, as a network that sends resets) or `hold`
//   (no answer until the outage ends, then taken as usual if the client still waits).

export const SIGNAL_MODES = ['pass', 'hold'];
export const CONNECT_MODES = ['pass', 'reset', 'hold'];

// The outages of one room, by identity.
export class Outages {
  // `sessionsOf(identity)` gives the identity's sessions now; `record(entry)` logs.
  constructor({ sessionsOf, record }) {
    this.sessionsOf = sessionsOf;
    this.record = record;
    this.byIdentity = new Map();
  }

  // Starts (or extends and changes) an outage of `identity` for `ms`.
  start(identity, { ms, signal = 'pass', connect = 'pass' }) {
    let outage = this.byIdentity.get(identity);
    const until = Date.now() + ms;
    if (!outage) {
      outage = { from: Date.now(), until, held: new Set(), waiting: [] };
      this.byIdentity.set(identity, outage);
    } else {
      clearTimeout(outage.timer);
      outage.until = Math.max(outage.until, until);
    }
    outage.signal = signal;
    outage.connect = connect;
    outage.timer = setTimeout(() => this.end(identity), outage.until - Date.now());
    this.record({ type: 'outage', identity, at: Date.now(), ms, signal, connect });
    for (const session of this.sessionsOf(identity)) {
      for (const path of session.paths ?? []) path.wrapNew();
      if (signal === 'hold') session.holdSignal();
    }
    return outage;
  }

  active(identity) {
    const outage = this.byIdentity.get(identity);
    return outage && Date.now() < outage.until ? outage : undefined;
  }

  mediaDead(identity) {
    return this.active(identity) !== undefined;
  }

  // Since when the identity's network is dead (epoch ms), or undefined.
  deadSince(identity) {
    return this.active(identity)?.from;
  }

  signalHeld(identity) {
    return this.active(identity)?.signal === 'hold';
  }

  // A hold that must be delivered when this identity's outage ends (also after its session closed).
  keep(identity, flush) {
    this.active(identity)?.held.add(flush);
  }

  // A new signalling connection of `identity`: `proceed()` runs now, once the outage is over, or
  // never (the socket reset).
  admit(identity, socket, proceed) {
    const outage = this.active(identity);
    if (!outage || outage.connect === 'pass') return proceed();
    if (outage.connect === 'reset') {
      this.record({ type: 'connect_reset', identity, at: Date.now() });
      socket.resetAndDestroy?.() ?? socket.destroy();
      return undefined;
    }
    this.record({ type: 'connect_held', identity, at: Date.now() });
    outage.waiting.push(() => { if (!socket.destroyed) proceed(); });
    return undefined;
  }

  end(identity) {
    const outage = this.byIdentity.get(identity);
    if (!outage) return;
    clearTimeout(outage.timer);
    this.byIdentity.delete(identity);
    this.record({ type: 'outage_end', identity, at: Date.now() });
    for (const flush of outage.held) flush();
    for (const proceed of outage.waiting) proceed();
  }

  endAll() {
    for (const identity of [...this.byIdentity.keys()]) this.end(identity);
  }
}
