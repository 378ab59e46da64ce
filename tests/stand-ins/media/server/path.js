// The media path of one peer connection as the server's ICE agent sees it: when the client was
// last heard (any packet: STUN, DTLS, RTP, RTCP), failure declared as pion declares it for a
// LiveKit server (disconnected after a silence, failed a while later, and failed it stays until
// ICE restarts), and its participant's network outage (outage.js: nothing in, nothing out). As
// pion does, the server checks the pair every keepalive interval, so a client with nothing to
// send is still heard (its answers).
//
// What is followed (livekit/livekit 788d4c3, pion/ice 8a048a6): LiveKit sets pion's ICE timeouts
// to 10 s disconnected, 5 s more to failed, keepalive 2 s (pkg/rtc/transport.go:81-84, :424);
// pion judges the selected pair by the time since it last received (agent.go:926-966), so a
// disconnected pair that hears the client again is connected again, and a failed one stays
// failed (no checks, agent.go:695-698) until ICE restarts; a restart that does not connect
// within the same 15 s fails (agent.go:699-709, :761-773). It judges the pair only on its
// keepalive tick, just before that tick's ping (agent.go:723-743, selection.go:57-62, :359-364):
// the pair fails on the first tick past 15 s of silence, so the answer to the ping sent on the
// tick before has a whole interval to come back.

const CHECK_MS = 100;

export class MediaPath {
  // `onFailed()` runs once per failure; `timings`: { disconnectedMs, failedMs, keepaliveMs };
  // `dead()` tells whether the participant's network is out, `deadSince()` since when (or undefined).
  constructor(pc, name, { timings, onFailed, dead = () => false, deadSince = () => undefined, log = () => {} }) {
    this.pc = pc;
    this.dead = dead;
    this.deadSince = deadSince;
    this.name = name;
    this.timings = timings;
    this.onFailed = onFailed;
    this.log = log;
    this.wrapped = new WeakSet();
    this.lastHeard = Date.now();
    // 'new' until ICE first connects; then 'connected', 'disconnected' or 'failed'.
    this.state = 'new';
    this.timer = setInterval(() => this.check(), CHECK_MS);
    this.timer.unref?.();
    this.keepalive = setInterval(() => {
      this.judge();
      this.sendKeepalive();
    }, timings.keepaliveMs);
    this.keepalive.unref?.();
    // Sockets are hooked as soon as they exist (a candidate comes from each), so a session made
    // during an outage gets nothing through before the periodic check.
    pc.onIceCandidate.subscribe(() => this.wrapNew());
    pc.iceGatheringStateChange.subscribe(() => this.wrapNew());
    pc.connectionStateChange.subscribe((state) => {
      if (state === 'connected' && this.state === 'new') {
        this.state = 'connected';
        this.lastHeard = Date.now();
      }
    });
  }

  stalled() {
    return this.dead();
  }

  // A new ICE generation (restart): checks start again, and the path may connect again.
  restarted() {
    this.lastHeard = Date.now();
    if (this.state !== 'new') this.state = 'connected';
  }

  // The ICE agent's sockets, hooked as they appear (werift makes them when it gathers).
  wrapNew() {
    for (const { connection } of this.pc.iceTransports) {
      for (const protocol of connection?.protocols ?? []) {
        if (this.wrapped.has(protocol) || !protocol.transport) continue;
        this.wrapped.add(protocol);
        const received = protocol.datagramReceived.bind(protocol);
        protocol.datagramReceived = (data, addr) => {
          if (this.stalled() || this.state === 'failed') return;
          this.lastHeard = Date.now();
          received(data, addr);
        };
        const transport = protocol.transport;
        const send = transport.send;
        transport.send = (data, addr) => (this.stalled() || this.state === 'failed'
          ? Promise.resolve()
          : send(data, addr));
      }
    }
  }

  sendKeepalive() {
    if (this.state === 'new' || this.state === 'failed') return;
    for (const { connection } of this.pc.iceTransports) {
      const pair = connection?.nominated;
      if (!pair || !connection.remotePassword) continue;
      const request = connection.buildRequest({
        nominate: false,
        localUsername: connection.localUsername,
        remoteUsername: connection.remoteUsername,
        iceControlling: connection.iceControlling,
        localCandidate: pair.localCandidate,
      });
      pair.protocol.request(request, pair.remoteAddr, Buffer.from(connection.remotePassword, 'utf8'), {
        retransmissions: 0, responseTimeout: this.timings.keepaliveMs,
      }).catch(() => {});
    }
  }

  check() {
    const now = Date.now();
    // A check that comes late means this process was not running (a loaded machine): what
    // arrived meanwhile is still queued, so that time is not the client's silence. In an outage
    // it is: what is queued is dropped when read, as the dead network would have dropped it.
    const due = (this.lastCheck ?? now) + CHECK_MS;
    this.lastCheck = now;
    if (now - due > CHECK_MS) {
      const deadFrom = this.deadSince();
      this.lastHeard += deadFrom === undefined ? now - due : Math.max(0, Math.min(now, deadFrom) - due);
    }
    this.wrapNew();
  }

  // The pair's state from the client's silence, on the keepalive tick as pion judges it.
  judge() {
    this.check(); // a late tick after this process was held: the wait is not the client's silence
    if (this.state === 'new' || this.state === 'failed') return;
    const silence = Date.now() - this.lastHeard;
    const { disconnectedMs, failedMs } = this.timings;
    if (silence >= disconnectedMs + failedMs) {
      this.state = 'failed';
      this.log(`${this.name} ICE failed after ${silence} ms without a packet`);
      this.onFailed();
    } else if (silence >= disconnectedMs) {
      if (this.state !== 'disconnected') this.log(`${this.name} ICE disconnected`);
      this.state = 'disconnected';
    } else {
      this.state = 'connected';
    }
  }

  // The path as the server's ICE agent sees it now.
  report() {
    return { state: this.state, silent_ms: Date.now() - this.lastHeard };
  }

  close() {
    clearInterval(this.timer);
    clearInterval(this.keepalive);
  }
}
