// A bare LiveKit-protocol client for the stand-in's own tests: a WebSocket speaking protobuf and
// werift peer connections, with every signal message kept so tests can look at the exact protocol.
import {
  AddTrackRequest, DataPacket, LeaveRequest, Ping, SessionDescription, SignalRequest, SignalResponse,
  SignalTarget, TrackSource, TrackType, TrickleRequest, UserPacket,
} from '@livekit/protocol';
import { MediaStream, MediaStreamTrack, RtpHeader, RtpPacket } from 'werift';
import { after, before } from 'node:test';
import WebSocket from 'ws';
import { createPeer as peer, withoutStun } from '../server/peer.js';
import { spawnMediaServer } from './spawn.js';

const open = new Set();

// One stand-in (in its own process, as other tests run it) for a test file: the returned object
// gets the server's fields in before(); after() closes the clients left open and the server.
export function useMediaServer(args = []) {
  const server = {};
  before(async () => {
    Object.assign(server, await spawnMediaServer(args));
  });
  after(async () => {
    await RawClient.closeAll();
    await server.stop?.();
  });
  return server;
}

// Polls the (possibly async) `check` until it gives something truthy, and resolves to it.
export async function eventually(check, timeoutMs = 10000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error('condition not met');
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

export class RawClient {
  // Closes the clients a failed test left open, so the test process can end.
  static async closeAll() {
    await Promise.all([...open].map((client) => client.close().catch(() => {})));
  }

  // Opens the WebSocket; `query` adds to the URL (protocol=15 unless given). With `header` the
  // token goes in the Authorization header, and `query` may still hold an access_token.
  static async connect(url, token, query = {}, { header = false } = {}) {
    const params = new URLSearchParams({ protocol: '15', auto_subscribe: '1', sdk: 'js', ...query });
    if (!header) params.set('access_token', token);
    const headers = header ? { Authorization: `Bearer ${token}` } : {};
    const ws = new WebSocket(`${url}/rtc?${params}`, { headers });
    // Listening before the open event: the join response can come in the same read.
    const client = new RawClient(ws);
    open.add(client);
    await new Promise((resolve, reject) => {
      ws.once('open', resolve);
      ws.once('unexpected-response', (_req, res) => reject(new Error(`status ${res.statusCode}`)));
      ws.once('error', reject);
    });
    return client;
  }

  constructor(ws) {
    this.ws = ws;
    this.messages = [];
    this.waiters = [];
    this.closed = new Promise((resolve) => ws.once('close', (code) => resolve(code)));
    ws.on('message', (data) => {
      const message = SignalResponse.fromBinary(new Uint8Array(data)).message;
      this.messages.push(message);
      for (const waiter of [...this.waiters]) waiter();
    });
    this.answerOffers = true;
    this.offersSeen = 0;
    this.subscriberCandidates = [];
    this.received = [];
  }

  send(kind, value) {
    this.ws.send(new SignalRequest({ message: { case: kind, value } }).toBinary());
  }

  // The first message of `kind` after position `from` that `match` accepts.
  next(kind, match = () => true, from = 0, timeoutMs = 10000) {
    return new Promise((resolve, reject) => {
      const check = () => {
        const index = this.messages.findIndex((m, i) => i >= from && m.case === kind && match(m.value));
        if (index < 0) return false;
        this.waiters = this.waiters.filter((w) => w !== check);
        clearTimeout(timer);
        resolve(this.messages[index].value);
        return true;
      };
      const timer = setTimeout(() => {
        this.waiters = this.waiters.filter((w) => w !== check);
        reject(new Error(`no ${kind} message`));
      }, timeoutMs);
      if (!check()) this.waiters.push(check);
    });
  }

  all(kind) {
    return this.messages.filter((m) => m.case === kind).map((m) => m.value);
  }

  // Sets up the subscriber side: answers server offers (unless told not to), trickles, and
  // collects data packets from the server's channels. With `red` it takes RED as well as Opus.
  async startSubscriber({ red = false } = {}) {
    this.subscriber = peer({ red });
    this.channels = new Map();
    this.subscriber.onDataChannel.subscribe((channel) => {
      this.channels.set(channel.label, channel);
      channel.onMessage.subscribe((data) => {
        this.received.push({ label: channel.label, packet: DataPacket.fromBinary(new Uint8Array(data)) });
      });
    });
    this.subscriber.onIceCandidate.subscribe((candidate) => {
      if (candidate) {
        this.send('trickle', new TrickleRequest({
          candidateInit: JSON.stringify(candidate), target: SignalTarget.SUBSCRIBER,
        }));
      }
    });
    this.subscriberTracks = [];
    this.subscriber.onTrack.subscribe((track) => this.subscriberTracks.push(track));
    const onTrickle = (message) => {
      if (message.case === 'trickle' && message.value.target === SignalTarget.SUBSCRIBER) {
        this.subscriberCandidates.push(message.value);
        this.subscriber.addIceCandidate(JSON.parse(message.value.candidateInit)).catch(() => {});
      }
    };
    this.messages.forEach(onTrickle);
    this.ws.on('message', () => onTrickle(this.messages[this.messages.length - 1]));
  }

  // Answers the server's offer number `index` (1-based, in arrival order); `editAnswer` changes
  // the answer's text on its way out.
  async answer(index, { editAnswer = (sdp) => sdp } = {}) {
    const offer = await this.until(() => this.all('offer')[index - 1]);
    // werift, answering an m-line offered recvonly, loses its transceiver and fails on the next
    // offer; told inactive (the same for a client with nothing to send), it keeps it.
    const offered = offer.sdp.replace(/(\r?\na=)recvonly(?=\r?\n)/g, '$1inactive');
    await this.subscriber.setRemoteDescription({ type: 'offer', sdp: offered });
    const answer = await this.subscriber.createAnswer();
    withoutStun(this.subscriber);
    await this.subscriber.setLocalDescription(answer);
    const sdp = editAnswer(this.subscriber.localDescription.sdp);
    this.send('answer', new SessionDescription({ type: 'answer', sdp, id: offer.id }));
    return offer;
  }

  // Publishes an audio track (AddTrackRequest, then the publisher offer with it and a data
  // channel); resolves to { info, track, answer } once the server answered. `editOffer` changes
  // the offer's text on its way out; with `red` the offer has RED first, then Opus.
  async publishAudio(cid = 'mic-1', { editOffer = (sdp) => sdp, disableRed = true, red = false } = {}) {
    this.publisher = peer({ red });
    this.reliable = this.publisher.createDataChannel('_reliable', { ordered: true });
    this.reliable.onMessage.subscribe((data) => {
      this.received.push({ label: 'publisher _reliable', packet: DataPacket.fromBinary(new Uint8Array(data)) });
    });
    this.publisher.onIceCandidate.subscribe((candidate) => {
      if (candidate) {
        this.send('trickle', new TrickleRequest({
          candidateInit: JSON.stringify(candidate), target: SignalTarget.PUBLISHER,
        }));
      }
    });
    this.ws.on('message', () => {
      const last = this.messages[this.messages.length - 1];
      if (last.case === 'trickle' && last.value.target === SignalTarget.PUBLISHER) {
        this.publisher.addIceCandidate(JSON.parse(last.value.candidateInit)).catch(() => {});
      }
    });
    this.send('addTrack', new AddTrackRequest({
      cid, name: 'microphone', type: TrackType.AUDIO, source: TrackSource.MICROPHONE, disableRed,
    }));
    const published = await this.next('trackPublished', (p) => p.cid === cid);
    const track = new MediaStreamTrack({ kind: 'audio' });
    const transceiver = this.publisher.addTransceiver(track, { direction: 'sendonly', streams: [new MediaStream({ id: 'stream' })] });
    transceiver.sender.trackId = cid;
    const offer = await this.publisher.createOffer();
    withoutStun(this.publisher);
    await this.publisher.setLocalDescription(offer);
    this.send('offer', new SessionDescription({ type: 'offer', sdp: editOffer(this.publisher.localDescription.sdp), id: 1 }));
    const answer = await this.next('answer', (a) => a.id === 1);
    await this.publisher.setRemoteDescription({ type: 'answer', sdp: answer.sdp });
    // werift would wrap the packets in RED whenever RED was negotiated, even behind Opus, and
    // still mark them Opus; a sender sends its first codec.
    const [sender] = this.publisher.getTransceivers();
    if (!/^audio\/red$/i.test(sender.codecs[0]?.mimeType ?? '')) sender.sender.redRedundantPayloadType = undefined;
    return { info: published.track, track, answer };
  }

  // Writes Opus-looking RTP packets to `track` every 20 ms; returns stop().
  sendRtp(track) {
    let sequenceNumber = 1;
    let timestamp = 0;
    const timer = setInterval(() => {
      const header = new RtpHeader({ payloadType: 111, sequenceNumber, timestamp, marker: false });
      track.writeRtp(new RtpPacket(header, Buffer.from([0xf8, 0xff, 0xfe, sequenceNumber & 0xff])));
      sequenceNumber = (sequenceNumber + 1) & 0xffff;
      timestamp += 960;
    }, 20);
    return () => clearInterval(timer);
  }

  sendData(text, { topic, destinations = [] } = {}) {
    const packet = new DataPacket({
      destinationIdentities: destinations,
      value: { case: 'user', value: new UserPacket({ payload: new TextEncoder().encode(text), topic }) },
    });
    this.reliable.send(Buffer.from(packet.toBinary()));
  }

  ping(timestamp) {
    this.send('pingReq', new Ping({ timestamp: BigInt(timestamp), rtt: 0n }));
  }

  async leave() {
    this.send('leave', new LeaveRequest({ reason: 1, action: 0 }));
    await this.close();
  }

  async close() {
    open.delete(this);
    this.ws.close();
    await this.closed;
    await this.subscriber?.close();
    await this.publisher?.close();
  }

  // Waits until `check()` returns something truthy, and resolves to it.
  until(check, timeoutMs = 10000) {
    return new Promise((resolve, reject) => {
      const end = Date.now() + timeoutMs;
      const poll = () => {
        const value = check();
        if (value) resolve(value);
        else if (Date.now() > end) reject(new Error('condition not met'));
        else setTimeout(poll, 10);
      };
      poll();
    });
  }
}
