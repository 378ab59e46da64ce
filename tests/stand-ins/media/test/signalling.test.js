// The protocol as the stand-in speaks it, seen by a bare client: join response, ping, the
// subscriber offer and its trickle, one offer at a time, forwarded RTP with its msid, and data.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { DataPacket_Kind, DisconnectReason, ParticipantInfo_State, SignalTarget, TrackType } from '@livekit/protocol';
import { RawClient, useMediaServer } from './raw-client.js';

const server = useMediaServer();

const token = (identity, room) => server.token(identity, room);

test('the join response comes first and carries what clients need', async () => {
  const client = await RawClient.connect(server.url, await token('alice', 'join'));
  const join = await client.next('join');
  assert.equal(client.messages[0].case, 'join');
  assert.match(join.room.sid, /^RM_/);
  assert.equal(join.room.name, 'join');
  assert.match(join.participant.sid, /^PA_/);
  assert.equal(join.participant.identity, 'alice');
  assert.ok(join.serverVersion);
  assert.ok(join.serverInfo.version);
  assert.ok(join.serverInfo.protocol <= 17);
  assert.equal(join.subscriberPrimary, true);
  assert.equal(join.pingInterval, 5);
  assert.equal(join.pingTimeout, 15);
  assert.deepEqual(join.otherParticipants, []);

  const bob = await RawClient.connect(server.url, await token('bob', 'join'), { protocol: '2' });
  const bobJoin = await bob.next('join');
  assert.equal(bobJoin.subscriberPrimary, false, 'old protocols are publisher primary');
  assert.deepEqual(bobJoin.otherParticipants.map((p) => p.identity), ['alice']);
  const update = await client.next('update', (u) => u.participants.some((p) => p.identity === 'bob'));
  assert.equal(update.participants[0].sid, bobJoin.participant.sid);

  await bob.leave();
  const left = await client.next('update', (u) => u.participants.some((p) => p.state === ParticipantInfo_State.DISCONNECTED));
  assert.equal(left.participants[0].identity, 'bob');
  assert.equal(left.participants[0].disconnectReason, DisconnectReason.CLIENT_INITIATED);
  await client.close();
});

test('ping and the legacy ping are answered; frames that are no SignalRequest are dropped', async () => {
  const client = await RawClient.connect(server.url, await token('alice', 'ping'));
  await client.next('join');
  client.ws.send(Buffer.from([0xff, 0xff, 0xff, 0x0f]));
  client.ws.send('{"ping": 1}');
  client.ping(1234);
  const pong = await client.next('pongResp');
  assert.equal(pong.lastPingTimestamp, 1234n);
  assert.ok(pong.timestamp > 0n);
  client.send('ping', 99n);
  assert.ok((await client.next('pong')) > 0n);
  await client.close();
});

test('the subscriber offer has the data channels and a trickle ending in a real final candidate', async () => {
  const client = await RawClient.connect(server.url, await token('alice', 'offer'));
  await client.startSubscriber();
  const offer = await client.answer(1);
  assert.equal(offer.type, 'offer');
  assert.ok(offer.id > 0);
  assert.match(offer.sdp, /m=application \d+ UDP\/DTLS\/SCTP webrtc-datachannel/);

  await client.until(() => client.channels.get('_reliable')?.readyState === 'open'
    && client.channels.get('_lossy')?.readyState === 'open');
  assert.equal(client.channels.get('_reliable').ordered, true);
  assert.equal(client.channels.get('_lossy').maxRetransmits, 0);

  await client.until(() => client.subscriberCandidates.some((c) => c.final));
  const finals = client.subscriberCandidates.filter((c) => c.final);
  assert.equal(finals.length, 1);
  assert.equal(client.subscriberCandidates.at(-1), finals[0]);
  assert.match(JSON.parse(finals[0].candidateInit).candidate, /^candidate:/);
  assert.ok(client.subscriberCandidates.every((c) => c.target === SignalTarget.SUBSCRIBER));
  const firstOffer = client.messages.findIndex((m) => m.case === 'offer');
  const firstTrickle = client.messages.findIndex((m) => m.case === 'trickle');
  assert.ok(firstOffer < firstTrickle, 'candidates follow the offer');
  await client.close();
});

test('offers go one at a time; forwarded RTP carries the msid PA_…|TR_…', async () => {
  const viewer = await RawClient.connect(server.url, await token('viewer', 'media'));
  const viewerJoin = await viewer.next('join');
  await viewer.startSubscriber();
  await viewer.next('offer'); // first offer held back: no answer yet

  const speaker = await RawClient.connect(server.url, await token('speaker', 'media'));
  const speakerJoin = await speaker.next('join');
  await speaker.startSubscriber();
  await speaker.answer(1);
  const { info, track } = await speaker.publishAudio('mic-cid');
  assert.match(info.sid, /^TR_/);
  assert.equal(info.type, TrackType.AUDIO);
  const stop = speaker.sendRtp(track);

  // The viewer learns of the track, but gets no second offer while the first is unanswered.
  await viewer.next('update', (u) => u.participants.some((p) => p.tracks.some((t) => t.sid === info.sid)));
  const updateIndex = viewer.messages.findIndex((m) => m.case === 'update'
    && m.value.participants.some((p) => p.tracks.some((t) => t.sid === info.sid)));
  await new Promise((resolve) => setTimeout(resolve, 300));
  assert.equal(viewer.all('offer').length, 1);

  await viewer.answer(1);
  const second = await viewer.answer(2);
  const offerIndex = viewer.messages.findIndex((m) => m.case === 'offer' && m.value.id === second.id);
  assert.ok(updateIndex < offerIndex, 'the participant update comes before the offer with its track');
  const msid = `${speakerJoin.participant.sid}|${info.sid} ${info.sid}`;
  assert.ok(second.sdp.includes(`a=msid:${msid}`), second.sdp);
  assert.match(second.sdp, /m=audio .*\r?\n(.*\r?\n)*a=sendrecv/);

  let packets = 0;
  await viewer.until(() => viewer.subscriberTracks.length === 1);
  viewer.subscriberTracks[0].onReceiveRtp.subscribe(() => { packets += 1; });
  await viewer.until(() => packets >= 10, 10000).catch(() => {});
  assert.ok(packets >= 10, `${packets} RTP packets forwarded`);

  // The speaker leaves: update first, then an offer without its track.
  stop();
  await speaker.leave();
  await viewer.next('update', (u) => u.participants.some((p) => p.state === ParticipantInfo_State.DISCONNECTED));
  const third = await viewer.answer(3);
  assert.ok(!third.sdp.includes(`a=msid:${msid}`));
  assert.match(third.sdp, /m=audio .*\r?\n(.*\r?\n)*a=recvonly/);
  assert.doesNotMatch(third.sdp, /m=audio 0 /, 'an unused m-line is kept, not rejected');
  assert.equal(viewerJoin.participant.identity, 'viewer');
  await viewer.close();
});

test('data is stamped with the sender, honours destinations, and waits for the channel to open', async () => {
  const late = await RawClient.connect(server.url, await token('late', 'data'));
  await late.next('join');
  await late.startSubscriber();
  await late.next('offer'); // not answered yet: its channels are not open

  const other = await RawClient.connect(server.url, await token('other', 'data'));
  await other.next('join');
  await other.startSubscriber();
  await other.answer(1);
  const sender = await RawClient.connect(server.url, await token('sender', 'data'));
  const senderJoin = await sender.next('join');
  await sender.startSubscriber();
  await sender.answer(1);
  await sender.publishAudio();
  await sender.until(() => sender.reliable.readyState === 'open');
  sender.sendData('for late only', { topic: 't', destinations: ['late'] });
  sender.sendData('for all');
  await other.until(() => other.received.length === 1);

  await late.answer(1);
  await late.until(() => late.received.length === 2);
  const [first, second] = late.received.map((r) => r.packet);
  assert.equal(late.received[0].label, '_reliable');
  assert.equal(first.kind, DataPacket_Kind.RELIABLE);
  assert.equal(first.participantIdentity, 'sender');
  assert.equal(first.participantSid, senderJoin.participant.sid);
  assert.equal(first.value.value.participantIdentity, 'sender');
  assert.equal(first.value.value.topic, 't');
  assert.equal(new TextDecoder().decode(first.value.value.payload), 'for late only');
  assert.equal(new TextDecoder().decode(second.value.value.payload), 'for all');
  assert.deepEqual(other.received.map((r) => new TextDecoder().decode(r.packet.value.value.payload)), ['for all']);
  await Promise.all([late.close(), other.close(), sender.close()]);
});

test('with an old protocol (publisher primary) data comes on the publisher connection', async () => {
  const old = await RawClient.connect(server.url, await token('old', 'primary'), { protocol: '2' });
  assert.equal((await old.next('join')).subscriberPrimary, false);
  await old.startSubscriber();
  await old.answer(1);
  await old.publishAudio();
  await old.until(() => old.reliable.readyState === 'open');
  await server.control('POST', '/rooms/primary/data', { payload: 'downstream' });
  await old.until(() => old.received.length === 1);
  assert.equal(old.received[0].label, 'publisher _reliable');
  assert.equal(new TextDecoder().decode(old.received[0].packet.value.value.payload), 'downstream');
  await old.close();
});
