// A session's subscriber connection: the server offers it, one offer at a time, with the data
// channels that carry data to the participant.
import {
  DisconnectReason, LeaveRequest, LeaveRequest_Action, SessionDescription, SignalTarget, TrickleRequest,
} from '@livekit/protocol';
import { LOSSY, RELIABLE } from './data.js';
import {
  RED, directionsAsPion, directionsByMid, inactiveNotRejected, trickleCandidates, withoutStun,
} from './peer.js';

// Methods of Session (see session.js).
export const subscribing = {
  setupSubscriber() {
    this.subscriberGathered = trickleCandidates(this.subscriber, (candidate, final) => this.send('trickle', new TrickleRequest({
      candidateInit: JSON.stringify(candidate), target: SignalTarget.SUBSCRIBER, final,
    })));
    const reliable = this.subscriber.createDataChannel('_reliable', { ordered: true });
    const lossy = this.subscriber.createDataChannel('_lossy', { ordered: false, maxRetransmits: 0 });
    // As LiveKit, for data tracks; it carries their own packets, never DataPackets.
    this.dataTrack = this.subscriber.createDataChannel('_data_track', { ordered: false, maxRetransmits: 0 });
    // Counted for tests: each expiry of the association's retransmission timer resends what the
    // client has not acknowledged.
    this.sctpRetransmissionTimeouts = 0;
    const association = this.subscriber.sctpTransport?.sctp;
    if (association) {
      const expired = association.timer3Expired;
      association.timer3Expired = () => {
        if (!association.isStopped) this.sctpRetransmissionTimeouts += 1;
        expired();
      };
    }
    if (this.subscriberPrimary) {
      this.useDownstream(RELIABLE, reliable);
      this.useDownstream(LOSSY, lossy);
    }
    this.subscriber.connectionStateChange.subscribe((state) => this.onConnectionState(state, 'subscriber'));
  },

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
  },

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
  },

  // A subscriber offer of the test's making, outside the negotiation (for clients' error paths).
  sendStrayOffer(sdp) {
    this.send('offer', new SessionDescription({ type: 'offer', sdp, id: 0x7fffffff }));
  },

  negotiationFailed() {
    if (this.closed || !this.offerInFlight) return;
    this.log(`session ${this.identity}: offer ${this.offerId} not answered, full reconnect`);
    this.room.record(this, 'negotiation_failed', { offer_id: this.offerId });
    const leave = new LeaveRequest({
      canReconnect: true, reason: DisconnectReason.STATE_MISMATCH, action: LeaveRequest_Action.RECONNECT,
    });
    this.send('leave', leave);
    this.close(DisconnectReason.STATE_MISMATCH, { notify: false });
  },

  // --- data to this participant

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
  },

  // Reliable packets wait for the subscriber's channel to open; lossy ones are dropped meanwhile.
  deliverData(kind, bytes) {
    if (this.closed) return;
    const channel = this.channels.get(kind);
    if (channel?.readyState === 'open') {
      channel.send(Buffer.from(bytes));
    } else if (kind === RELIABLE) {
      this.reliableQueue.push(Buffer.from(bytes));
    }
  },

  sendOnDataTrack(bytes) {
    if (!this.closed && this.dataTrack?.readyState === 'open') this.dataTrack.send(Buffer.from(bytes));
  },
};
