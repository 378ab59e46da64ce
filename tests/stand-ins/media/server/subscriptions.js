// A session's subscriptions to others' tracks: an m-line of the subscriber connection each,
// taken again once freed, with the RTP of the publisher's track forwarded on it.
import { TrackType } from '@livekit/protocol';
import { randomBytes } from 'node:crypto';
import { OPUS, RED, redEnabled } from './peer.js';

// Methods of Session (see session.js).
export const subscriptions = {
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
  },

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
  },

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
  },

  // The participant update about a leaving publisher goes out before the offer that drops its
  // tracks, so unsubscribing is collected first and negotiated after.
  unsubscribeLater(trackSid) {
    (this.leaving ??= []).push(trackSid);
  },

  flushUnsubscribes() {
    const sids = this.leaving ?? [];
    this.leaving = [];
    for (const sid of sids) this.unsubscribe(sid);
  },
};
