// A delay spike on the way to one participant: every RTP packet its subscriber connection sends
// is held for a while, then all of them go at once, in order, as a congested router or a radio
// link retrying delivers them. The packets leave the senders as ever (stamped and counted, the
// sender reports made from the moment they were sent); only the wire holds them. Nothing is
// lost or reordered; RTCP, ICE, DTLS and data are not held.

// Methods of Session (see session.js).
export const spiking = {
  // Holds the RTP to this participant from now for `ms`, then releases it; a spike during one
  // lengthens it.
  spike(ms) {
    for (const transport of this.subscriber?.dtlsTransports ?? []) this.holdRtpOf(transport);
    this.spikeHeld ??= [];
    this.spikeUntil = Math.max(this.spikeUntil ?? 0, Date.now() + ms);
    this.room.record(this, 'spike', { ms });
    clearTimeout(this.spikeTimer);
    this.spikeTimer = setTimeout(() => this.releaseSpike(), this.spikeUntil - Date.now());
    this.spikeTimer.unref?.();
  },

  // Once per transport: while a spike lasts, its RTP waits in the session's queue.
  holdRtpOf(transport) {
    if (transport.spikeHeld) return;
    transport.spikeHeld = true;
    const send = transport.sendRtp.bind(transport);
    transport.sendRtp = (payload, header) => {
      if (!this.spikeHeld) return send(payload, header);
      return new Promise((resolve) => { this.spikeHeld.push(() => send(payload, header).then(resolve)); });
    };
  },

  releaseSpike() {
    const held = this.spikeHeld ?? [];
    this.spikeHeld = undefined;
    this.spikeUntil = 0;
    // Each send encrypts and writes before it yields, so they leave in this order. A closed
    // session's are dropped.
    if (!this.closed) for (const release of held) release();
  },
};
