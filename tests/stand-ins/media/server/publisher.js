// A session's publisher connection: the client offers it, announces its tracks with
// AddTrackRequests, and the RTP that arrives is bound to them and published to the room.
import {
  SessionDescription, SignalTarget, SimulcastCodecInfo, TrackInfo, TrackPublishedResponse, TrackSource, TrackType,
  TrickleRequest,
} from '@livekit/protocol';
import { kindOfLabel, onPublisherData } from './data.js';
import { newSid } from './ids.js';
import {
  redEnabled, dataOnPortZero, msidTracksByMid, preferRed, refuseSctp, trickleCandidates, withoutStun,
} from './peer.js';

// Methods of Session (see session.js).
export const publishing = {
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
  },

  async onPublisherOffer(description) {
    this.publisherMsids = msidTracksByMid(description.sdp);
    // New ICE credentials from the client: its ICE restart, after which the path may connect again.
    const ufrag = /(?:^|\r?\n)a=ice-ufrag:(\S+)/.exec(description.sdp)?.[1];
    const restarted = this.publisherUfrag !== undefined && ufrag !== this.publisherUfrag;
    if (restarted) this.publisherPath?.restarted();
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
    if (restarted) {
      // pion restarts the agent on an offer with new credentials, takes the offer's candidates
      // and checks at once (pion/webrtc 3234944 peerconnection.go:1307-1324); werift restarts
      // without checking the new generation and waits for checks from the other side.
      for (const { iceTransport } of this.publisher.dtlsTransports) {
        if (!iceTransport.connection.nominated) iceTransport.start().catch(() => {});
      }
    }
  },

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
  },

  onMute(request) {
    this.room.record(this, 'mute', { track_sid: request.sid, muted: request.muted });
    const publication = this.tracks.get(request.sid)
      ?? this.pending.find((p) => p.info.sid === request.sid);
    if (!publication || publication.info.muted === request.muted) return;
    publication.info.muted = request.muted;
    if (this.tracks.has(request.sid)) this.changed();
  },

  // The AddTrackRequest an m-line's media is for: by cid (the msid track id), then by kind.
  pendingFor(cid, kind) {
    return this.pending.find((p) => p.cid === cid) ?? this.pending.find((p) => p.info.type === kind);
  },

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
  },
};
