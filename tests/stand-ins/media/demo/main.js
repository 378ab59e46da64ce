// The local demo business: the media stand-in and the engine stand-in tied together as a real
// engine and LiveKit server are, a live business behind the engine, and a caller process.
//   node demo/main.js [--engine-port N] [--media-port N] [--control-port N] [--timing JSON] [--steady]
// Prints one JSON line once everything listens:
//   {"engine_url","media_url","control_url","personal_code","station_code",…}
// then runs until stdin closes or SIGTERM. The control port takes POST /ring, /shift/start,
// /shift/end, /revoke, /queue/join[?department=D], /team/status?ref=R&status=S, /status?status=S
// (the day moving on at once), /caller/hang-up (the caller of the call in progress hangs up), GET /state and
// GET /caller/stats[?room=R] (what the caller of that call, or of the call in progress, hears),
// POST /engine/down and /engine/up (the engine's agent port gone, then back on the same port).
// --steady: callers speak one steady tone instead of a melody (what tests measure by frequency).
import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { createInterface } from 'node:readline';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startMediaServer } from '../server/index.js';
import { Business, PERSONAL_CODE, STATION_CODE } from './business.js';

const here = dirname(fileURLToPath(import.meta.url));
const require = createRequire(import.meta.url);
const { EngineStandIn } = require('../../engine/engine.js');

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : fallback;
};
const verbose = args.includes('--verbose');
const steady = args.includes('--steady');
const log = (text) => {
  if (verbose) process.stderr.write(`demo: ${text}\n`);
};

// The callers, in a process of their own (the reference SDK's native runtime).
class Callers {
  constructor() {
    this.child = spawn(process.execPath, [join(here, '../../../peers/demo_caller.mjs')], {
      stdio: ['pipe', 'pipe', verbose ? 'inherit' : 'ignore'],
    });
    this.waiting = new Map();
    this.nextId = 1;
    createInterface({ input: this.child.stdout }).on('line', (line) => {
      log(`caller ${line}`);
      let reply;
      try {
        reply = JSON.parse(line);
      } catch {
        return;
      }
      const resolve = this.waiting.get(reply.id);
      if (resolve) {
        this.waiting.delete(reply.id);
        resolve(reply);
      }
    });
    this.child.on('exit', (code) => {
      log(`callers ended (${code})`);
      for (const resolve of this.waiting.values()) resolve({ event: 'error', message: 'the callers ended' });
      this.waiting.clear();
    });
  }

  async join(room, token, { tone }) {
    this.send({ cmd: 'join', room, url: media.url, token: await token, tone, melody: !steady });
  }

  // A command the caller answers with the same id.
  ask(value) {
    const id = this.nextId++;
    return new Promise((resolve) => {
      this.waiting.set(id, resolve);
      this.send({ ...value, id });
    });
  }

  leave(room) {
    this.send({ cmd: 'leave', room });
  }

  send(value) {
    if (this.child.stdin.writable) this.child.stdin.write(`${JSON.stringify(value)}\n`);
  }

  stop() {
    this.child.stdin.end();
  }
}

const media = await startMediaServer({ port: Number(option('--media-port', 0)), controlPort: 0, log });
const callers = new Callers();
const business = new Business({
  media: { url: media.url, httpUrl: media.httpUrl, apiKey: media.apiKey, apiSecret: media.apiSecret },
  caller: callers,
  timing: JSON.parse(option('--timing', '{}')),
  log,
});
const engine = new EngineStandIn({ business });
const ports = await engine.start(Number(option('--engine-port', 0)));

const actions = {
  'POST /ring': () => ({ callId: business.ring() }),
  'POST /shift/start': () => (business.startShift(), {}),
  'POST /shift/end': () => (business.endShift(), {}),
  'POST /revoke': () => (business.revoke(), {}),
  // The day moving on at once: a caller joins a queue, a team mate's status or the agent's own changes.
  'POST /queue/join': (query) => ({ callId: business.joinQueue(query.get('department') ?? 'dep-sales') }),
  'POST /team/status': (query) => (business.teamStatus(query.get('ref'), query.get('status')), {}),
  'POST /status': (query) => (business.setStatus(query.get('status')), {}),
  'POST /caller/hang-up': () => {
    const call = [...business.calls.values()].find((c) => c.state === 'talking');
    if (!call) return { hungUp: null };
    callers.leave(call.room);
    business.finish(call, 'answered');
    business.lobby({ type: 'call_ended', callId: call.id, reason: 'caller hung up' });
    return { hungUp: call.id };
  },
  // The engine's agent port stops answering (connections refused) and comes back on the same port.
  'POST /engine/down': async () => {
    for (const socket of engine.sockets) socket.destroy();
    await new Promise((resolve) => engine.server.close(resolve));
    return {};
  },
  'POST /engine/up': async () => {
    await new Promise((resolve) => engine.server.listen(ports.port, '127.0.0.1', resolve));
    return {};
  },
  'GET /caller/stats': (query) => {
    const room = query.get('room') ?? [...business.calls.values()].find((c) => c.state === 'talking')?.room;
    return room ? callers.ask({ cmd: 'stats', room }) : { joined: false };
  },
  'GET /state': () => ({ deviceId: business.deviceId, agent: business.agent, today: business.today, calls: [...business.calls.values()].map(({ id, state, room }) => ({ id, state, room })) }),
};
const control = createServer(async (req, res) => {
  const [path, query = ''] = req.url.split('?');
  const act = actions[`${req.method} ${path}`];
  req.resume();
  const body = act ? await act(new URLSearchParams(query)) : { error: 'unknown demo request' };
  res.writeHead(act ? 200 : 404, { 'Content-Type': 'application/json' });
  res.end(JSON.stringify(body));
});
await new Promise((resolve) => control.listen(Number(option('--control-port', 0)), '127.0.0.1', resolve));

process.stdout.write(`${JSON.stringify({
  engine_url: `http://127.0.0.1:${ports.port}`,
  media_url: media.url,
  media_http_url: media.httpUrl,
  // The media stand-in's control API (room logs: GET /rooms/{room}/log).
  media_control_url: media.controlUrl,
  // The media server's API key and its secret for this run only (the room service of the tests).
  media_api_key: media.apiKey,
  media_api_secret: media.apiSecret,
  control_url: `http://127.0.0.1:${control.address().port}`,
  engine_control_url: `http://127.0.0.1:${ports.control}`,
  personal_code: PERSONAL_CODE,
  station_code: STATION_CODE,
})}\n`);

let stopping = false;
async function stop() {
  if (stopping) return;
  stopping = true;
  business.stop();
  callers.stop();
  control.close();
  await Promise.allSettled([engine.stop(), media.stop()]);
  process.exit(0);
}
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
if (!args.includes('--keep-stdin')) {
  process.stdin.on('end', stop);
  process.stdin.resume();
}
