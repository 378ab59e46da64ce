// The demo business: two departments with their queues and teams, an agent's day (figures and
// recent calls), a directory, two caller lines, and calls that come and go as in a real call
// centre. It answers the engine's agent endpoints for the engine stand-in and sends the engine's
// signals into the rooms through LiveKit's own server API, as a real engine does.
import { DataPacket_Kind } from '@livekit/protocol';
import { AccessToken, RoomServiceClient } from 'livekit-server-sdk';

export const PERSONAL_CODE = '246810';
export const STATION_CODE = '135790';

const iso = (ms) => new Date(ms).toISOString();
const pick = (list) => list[Math.floor(Math.random() * list.length)];
const digits = (number) => number.replace(/[^0-9]/g, '');

const PEOPLE = [
  ['Bo Jensen', '+447700900123'], ['Eve Stone', '+447700900999'], ['Mina Patel', '+447700900456'],
  ['Luis Ortega', '+447700900321'], ['Hana Sato', '+447700900654'], ['Omar Haddad', '+447700900777'],
  ['Greta Lind', '+447700900888'], ['Tom Reyes', '+447700900222'],
];

export class Business {
  // media: { url, httpUrl, apiKey, apiSecret }; caller: { join(room, token, identity, options), leave(room) };
  // timing (ms): ringEvery, firstRing, answerAfter, callLength, ringTimeout, shiftAfter, teamEvery, queueEvery;
  // recordChance: how many answered calls get recorded (0 to 1).
  constructor({ media, caller, timing = {}, log = () => {} }) {
    this.media = media;
    this.caller = caller;
    this.log = log;
    this.timing = {
      ringEvery: 60000, firstRing: 15000, answerAfter: 4000, callLength: [40000, 70000], ringTimeout: 30000,
      shiftAfter: 10000, teamEvery: 20000, queueEvery: 35000, recordChance: 0.5, ...timing,
    };
    this.rooms = new RoomServiceClient(media.httpUrl, media.apiKey, media.apiSecret);
    const now = Date.now();
    this.agent = { name: 'Ada Byron', status: 'AVAILABLE', online: true };
    this.departments = [
      { id: 'dep-sales', name: 'Sales', callers: [], team: [
        { ref: 'mate-1', name: 'Cy Olsen', status: 'BUSY', online: true },
        { ref: 'mate-2', name: 'Dana Kim', status: 'AVAILABLE', online: true }] },
      { id: 'dep-support', name: 'Support', callers: [], team: [
        { ref: 'mate-3', name: 'Femi Ade', status: 'AWAY', online: true },
        { ref: 'mate-4', name: 'Gil Novak', status: 'OFFLINE', online: false }] },
    ];
    this.today = { answered: 3, missed: 1, declined: 0, talkSec: 940 };
    this.recent = [
      { callId: 'call-9001', direction: 'INBOUND', number: '+447700900999', name: 'Eve Stone', at: iso(now - 40 * 60000), seconds: 312, result: 'ANSWERED' },
      { callId: 'call-9002', direction: 'OUTBOUND', number: '+447700900456', name: 'Mina Patel', at: iso(now - 95 * 60000), seconds: 128, result: 'ANSWERED' },
      { callId: 'call-9003', direction: 'INBOUND', number: '+447700900321', at: iso(now - 26 * 3600000), result: 'MISSED' },
    ];
    this.lines = [
      { id: 'line-main', e164: '+442071234567', label: 'Main line' },
      { id: 'line-support', e164: '+442071234999', label: 'Support line' },
    ];
    this.directory = PEOPLE.map(([name, number], i) => ({ number, name, label: i % 2 ? 'Mobile' : 'Work', calls: (i * 3) % 7 }));
    this.nextId = 100;
    this.calls = new Map();  // callId -> { id, room, caller, number, name, state, outgoing, timers }
    this.deviceId = null;
    this.kind = 'PERSONAL';
    this.onShift = null;
    this.timers = [];
    this.addWaiting('dep-sales', PEOPLE[2], now - 75000);
    this.addWaiting('dep-support', PEOPLE[4], now - 20000);
  }

  // --- what the engine stand-in asks

  pairKind(code) {
    if (code === PERSONAL_CODE) return 'PERSONAL';
    if (code === STATION_CODE) return 'STATION';
    return null;
  }

  answer(method, path, body, device) {
    const [route, query = ''] = path.split('?');
    this.deviceId = device.deviceId;
    this.kind = device.kind;
    const ok = (data) => (data === undefined ? { success: true } : Promise.resolve(data).then((d) => ({ success: true, data: d })));
    if (method === 'GET' && route === '/v1/agent/me') return ok(this.deskView());
    if (method === 'GET' && route === '/v1/agent/station') return ok(this.stationView());
    if (method === 'GET' && route === '/v1/agent/search') return ok(this.search(new URLSearchParams(query)));
    if (method === 'POST' && route === '/v1/agent/lobby-token') {
      this.lobbyOpened();
      return ok(this.grant(this.lobbyRoom()));
    }
    if (method === 'POST' && route === '/v1/agent/station-token') {
      this.stationWaiting();
      return ok(this.grant(this.stationRoom()));
    }
    if (method === 'POST' && route === '/v1/agent/available') {
      this.setStatus('AVAILABLE');
      return ok();
    }
    if (method === 'POST' && route === '/v1/agent/calls') return this.dial(body?.numberId, body?.to);
    if (method === 'DELETE' && route === '/v1/agent/shift') {
      this.endShift();
      return ok();
    }
    if (method === 'DELETE' && route === '/v1/agent/device') {
      this.stop();
      device.accessToken = 'revoked';
      device.refreshToken = 'revoked';
      device.thumbprint = 'revoked';
      return ok();
    }
    const match = /^\/v1\/agent\/calls\/([^/]+)\/([a-z-]+)$/.exec(route);
    if (method === 'POST' && match) return this.callAction(decodeURIComponent(match[1]), match[2], body);
    return null;
  }

  // --- records

  deskView() {
    return {
      agent: { ...this.agent },
      business: 'Velmora Demo Ltd',
      privacy: { allowDecline: true, allowCallBack: true, allowDialPad: true },
      lines: this.lines,
      departments: this.departments.map((d) => this.departmentRecord(d)),
      today: { ...this.today },
      recent: this.recent.slice(0, 8),
    };
  }

  departmentRecord(d) {
    const callers = d.callers.map((c, i) => ({ callId: c.callId, position: i + 1, from: c.number, name: c.name, since: iso(c.since) }));
    return { id: d.id, name: d.name, waiting: callers.length, oldestSince: callers[0]?.since, callers, team: d.team };
  }

  stationView() {
    return { name: 'Front desk 2', business: 'Velmora Demo Ltd', onShift: this.onShift };
  }

  search(params) {
    const q = (params.get('digits') ?? '').trim().toLowerCase();
    if (!q) return [];
    const wanted = digits(q);
    return this.directory.filter((e) => e.name.toLowerCase().includes(q) || (wanted && digits(e.number).includes(wanted)));
  }

  async grant(room) {
    const at = new AccessToken(this.media.apiKey, this.media.apiSecret, { identity: `agent-${this.deviceId}`, name: this.agent.name, ttl: '6h' });
    at.addGrant({ roomJoin: true, room, canPublish: true, canSubscribe: true, canPublishData: true });
    return { url: this.media.url, room, token: await at.toJwt() };
  }

  lobbyRoom() {
    return `lobby-${this.deviceId}`;
  }

  stationRoom() {
    return `station-${this.deviceId}`;
  }

  // --- signals, sent as the server into a room

  async signal(room, value) {
    try {
      await this.rooms.sendData(room, new TextEncoder().encode(JSON.stringify(value)), DataPacket_Kind.RELIABLE, {});
      this.log(`signal ${room} ${value.type}`);
    } catch (err) {
      this.log(`signal ${value.type} not sent: ${err.message}`);
    }
  }

  lobby(value) {
    return this.signal(this.lobbyRoom(), value);
  }

  setStatus(status) {
    this.agent.status = status;
    this.lobby({ type: 'status', status, online: true });
  }

  queueSignal(d) {
    const r = this.departmentRecord(d);
    this.lobby({ type: 'queue', departmentId: d.id, waiting: r.waiting, oldestSince: r.oldestSince ?? null, callers: r.callers });
  }

  // --- the day moving on

  later(ms, fn) {
    const t = setTimeout(() => {
      this.timers = this.timers.filter((x) => x !== t);
      fn();
    }, ms);
    this.timers.push(t);
    return t;
  }

  lobbyOpened() {
    if (this.started) return;
    this.started = true;
    this.later(this.timing.firstRing, () => this.ringLoop());
    this.team = setInterval(() => this.moveTeam(), this.timing.teamEvery);
    this.queue = setInterval(() => this.moveQueue(), this.timing.queueEvery);
  }

  stop() {
    for (const t of this.timers) clearTimeout(t);
    this.timers = [];
    clearInterval(this.team);
    clearInterval(this.queue);
    this.started = false;
    for (const call of this.calls.values()) this.caller.leave(call.room);
    this.calls.clear();
  }

  busy() {
    return [...this.calls.values()].some((c) => c.state !== 'ended');
  }

  ringLoop() {
    if (this.agent.status === 'AVAILABLE' && !this.busy()) this.ring();
    this.later(this.timing.ringEvery, () => this.ringLoop());
  }

  addWaiting(departmentId, [name, number], since = Date.now()) {
    const d = this.departments.find((x) => x.id === departmentId);
    const callId = `call-${this.nextId++}`;
    d.callers.push({ callId, name, number, since });
    return { d, callId };
  }

  joinQueue(departmentId) {
    const d = this.departments.find((x) => x.id === departmentId);
    if (!d) return null;
    const { callId } = this.addWaiting(d.id, PEOPLE[6]);
    this.queueSignal(d);
    return callId;
  }

  teamStatus(ref, status) {
    const mate = this.departments.flatMap((d) => d.team).find((m) => m.ref === ref);
    if (!mate) return;
    mate.status = status;
    this.lobby({ type: 'team', ref: mate.ref, status: mate.status, online: mate.online });
  }

  moveTeam() {
    const mates = this.departments.flatMap((d) => d.team).filter((m) => m.online);
    const mate = pick(mates);
    mate.status = pick(['AVAILABLE', 'BUSY', 'AWAY', 'WRAP_UP'].filter((s) => s !== mate.status));
    this.lobby({ type: 'team', ref: mate.ref, status: mate.status, online: mate.online });
  }

  moveQueue() {
    const d = pick(this.departments);
    if (d.callers.length >= 3 || (d.callers.length > 0 && Math.random() < 0.4)) d.callers.shift();
    else this.addWaiting(d.id, pick(PEOPLE));
    this.queueSignal(d);
  }

  // An incoming call rings the agent; the caller waits in the call's room.
  ring(person = pick(PEOPLE), departmentId = pick(this.departments).id) {
    const d = this.departments.find((x) => x.id === departmentId);
    const callId = `call-${this.nextId++}`;
    const call = { id: callId, room: callId, name: person[0], number: person[1], state: 'ringing', outgoing: false };
    this.calls.set(callId, call);
    this.caller.join(call.room, this.callerGrant(call), { tone: 440 });
    this.setStatus('RINGING');
    this.lobby({ type: 'ring', callId, from: call.number, department: d.name, name: call.name,
      label: Math.random() < 0.3 ? 'VIP customer' : null, note: null });
    call.timeout = this.later(this.timing.ringTimeout, () => {
      if (call.state !== 'ringing') return;
      this.finish(call, 'missed');
      this.lobby({ type: 'ring_cancel', callId, reason: 'caller gave up' });
    });
    return callId;
  }

  // The caller's grant, as a SIP participant of the call's room.
  callerGrant(call) {
    const at = new AccessToken(this.media.apiKey, this.media.apiSecret, { identity: `sip_${digits(call.number)}`, name: call.name, ttl: '1h' });
    at.addGrant({ roomJoin: true, room: call.room, canPublish: true, canSubscribe: true, canPublishData: true });
    at.kind = 'sip';
    return at.toJwt();
  }

  dial(numberId, to) {
    if (!this.lines.some((l) => l.id === numberId)) return { success: false, message: 'That line is not yours.' };
    if (typeof to !== 'string' || !/^\+[0-9]{6,15}$/.test(to)) return { success: false, message: 'That number cannot be dialled.' };
    const known = this.directory.find((e) => e.number === to);
    this.outgoing(to, known?.name ?? null);
    return { success: true };
  }

  outgoing(number, name) {
    const callId = `call-${this.nextId++}`;
    const call = { id: callId, room: callId, name: name ?? '', number, state: 'dialing', outgoing: true };
    this.calls.set(callId, call);
    this.setStatus('BUSY');
    this.later(300, () => this.lobby({ type: 'outgoing', callId, to: number, name, label: null }));
    this.later(this.timing.answerAfter, () => {
      if (call.state !== 'dialing') return;
      this.caller.join(call.room, this.callerGrant(call), { tone: 520 });
      call.state = 'talking';
      call.answeredAt = Date.now();
      this.lobby({ type: 'call_answered', callId });
      this.hangUpLater(call);
    });
  }

  hangUpLater(call) {
    const [low, high] = this.timing.callLength;
    call.hangup = this.later(low + Math.random() * (high - low), () => {
      if (call.state !== 'talking') return;
      this.caller.leave(call.room);
      this.finish(call, 'answered');
      this.lobby({ type: 'call_ended', callId: call.id, reason: 'caller hung up' });
    });
  }

  callAction(callId, action, body) {
    const call = this.calls.get(callId);
    if (action === 'call-back') {
      const past = this.recent.find((r) => r.callId === callId);
      if (!past?.number) return { success: false, message: 'That call cannot be called back.' };
      this.outgoing(past.number, past.name ?? null);
      return { success: true };
    }
    if (action === 'take') {
      for (const d of this.departments) {
        const i = d.callers.findIndex((c) => c.callId === callId);
        if (i < 0) continue;
        const [c] = d.callers.splice(i, 1);
        const taken = { id: callId, room: callId, name: c.name, number: c.number, state: 'talking', outgoing: false, answeredAt: Date.now() };
        this.calls.set(callId, taken);
        this.caller.join(taken.room, this.callerGrant(taken), { tone: 440 });
        this.queueSignal(d);
        this.setStatus('BUSY');
        this.hangUpLater(taken);
        return this.grant(taken.room).then((data) => ({ success: true, data }));
      }
      return { success: false, message: 'That caller is no longer waiting.' };
    }
    if (!call) return { success: false, message: 'That call is over.' };
    if (action === 'accept') {
      if (call.state !== 'ringing') return { success: false, message: 'That call is no longer ringing.' };
      clearTimeout(call.timeout);
      call.state = 'talking';
      call.answeredAt = Date.now();
      this.setStatus('BUSY');
      this.hangUpLater(call);
      if (Math.random() < this.timing.recordChance) this.later(2000, () => this.lobby({ type: 'call_recording', callId }));
      return this.grant(call.room).then((data) => ({ success: true, data }));
    }
    if (action === 'join') return this.grant(call.room).then((data) => ({ success: true, data }));
    if (action === 'decline') {
      if (call.state !== 'ringing') return { success: false, message: 'That call is no longer ringing.' };
      clearTimeout(call.timeout);
      this.caller.leave(call.room);
      this.finish(call, 'declined');
      return { success: true };
    }
    if (action === 'hangup') {
      this.caller.leave(call.room);
      this.finish(call, call.answeredAt ? 'answered' : 'cancelled');
      return { success: true };
    }
    return null;
  }

  finish(call, how) {
    if (call.state === 'ended') return;
    call.state = 'ended';
    clearTimeout(call.hangup);
    this.calls.delete(call.id);
    const seconds = call.answeredAt ? Math.round((Date.now() - call.answeredAt) / 1000) : undefined;
    if (how === 'answered') {
      this.today.answered += 1;
      this.today.talkSec += seconds ?? 0;
    }
    if (how === 'missed') this.today.missed += 1;
    if (how === 'declined') this.today.declined += 1;
    this.recent.unshift({ callId: call.id, direction: call.outgoing ? 'OUTBOUND' : 'INBOUND', number: call.number,
      name: call.name || undefined, at: iso(Date.now()), seconds, result: how.toUpperCase() });
    this.setStatus('AVAILABLE');
  }

  // --- stations: a shift starts a little after the station screen comes up

  stationWaiting() {
    if (this.onShift || this.shiftPending) return;
    this.shiftPending = this.later(this.timing.shiftAfter, () => this.startShift());
  }

  startShift() {
    this.shiftPending = null;
    this.onShift = { name: this.agent.name, since: iso(Date.now()) };
    this.signal(this.stationRoom(), { type: 'shift', deviceId: this.deviceId, state: 'started' });
  }

  endShift() {
    this.onShift = null;
    this.stop();
    this.lobby({ type: 'shift', deviceId: this.deviceId, state: 'ended' });
  }

  revoke() {
    this.lobby({ type: 'device_revoked', deviceId: this.deviceId });
  }
}
