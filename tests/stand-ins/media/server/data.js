// Data packets: stamped with the sender, logged, and forwarded on the recipients'
// subscriber channels of the same kind.
import { DataPacket, DataPacket_Kind, UserPacket } from '@livekit/protocol';

export const RELIABLE = DataPacket_Kind.RELIABLE;
export const LOSSY = DataPacket_Kind.LOSSY;

export function kindOfLabel(label) {
  if (label === '_reliable') return RELIABLE;
  if (label === '_lossy') return LOSSY;
  return undefined;
}

function logEntry(packet) {
  const value = packet.value;
  if (value.case === 'user') {
    const payload = Buffer.from(value.value.payload);
    return ['data', {
      kind: packet.kind === LOSSY ? 'lossy' : 'reliable',
      topic: value.value.topic ?? '',
      payload: payload.toString('utf8'),
      payload_base64: payload.toString('base64'),
      destination_identities: [...packet.destinationIdentities],
    }];
  }
  if (value.case === 'sipDtmf') {
    return ['dtmf', { code: value.value.code, digit: value.value.digit }];
  }
  return ['data', { kind: packet.kind === LOSSY ? 'lossy' : 'reliable', packet: value.case ?? 'empty' }];
}

// A packet arrived on one of `sender`'s publisher channels of `kind`.
export function onPublisherData(room, sender, kind, bytes) {
  let packet;
  try {
    packet = DataPacket.fromBinary(typeof bytes === 'string' ? Buffer.from(bytes) : bytes);
  } catch {
    return; // not a DataPacket: dropped
  }
  packet.kind = kind;
  if (kind === RELIABLE && packet.sequence > 0) {
    if (packet.sequence <= sender.lastSequence) return;
    sender.lastSequence = packet.sequence;
  }
  packet.participantIdentity = sender.hidden ? '' : sender.identity;
  packet.participantSid = sender.hidden ? '' : sender.sid;
  if (packet.value.case === 'user') {
    const user = packet.value.value;
    user.participantIdentity = packet.participantIdentity;
    user.participantSid = packet.participantSid;
    if (packet.destinationIdentities.length === 0 && user.destinationIdentities.length > 0) {
      packet.destinationIdentities = [...user.destinationIdentities];
    } else {
      user.destinationIdentities = [...packet.destinationIdentities];
    }
  }
  const [type, fields] = logEntry(packet);
  room.record(sender, type, fields);
  forward(room, packet, sender);
}

// Sends `packet` to everyone in `room` but `from`, or only to its destination identities.
export function forward(room, packet, from) {
  const destinations = new Set(packet.destinationIdentities);
  const bytes = packet.toBinary();
  for (const session of room.sessions.values()) {
    if (session === from) continue;
    if (destinations.size > 0 && !destinations.has(session.identity)) continue;
    session.deliverData(packet.kind, bytes);
  }
}

// A packet from the server itself: no sending participant.
export function serverPacket({ payload, topic, reliable = true, destinationIdentities = [] }) {
  return new DataPacket({
    kind: reliable ? RELIABLE : LOSSY,
    destinationIdentities,
    value: {
      case: 'user',
      value: new UserPacket({ payload, topic, destinationIdentities }),
    },
  });
}
