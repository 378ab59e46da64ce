'use strict';
// The engine stand-in: the agent endpoints on 127.0.0.1 (HTTP or HTTPS), answers from a per-test
// script or realistic defaults, every request recorded, every DPoP proof checked on its own.
// A second, plain HTTP port on 127.0.0.1 takes the test's control requests.
const http = require('node:http');
const https = require('node:https');
const { checkProof } = require('./dpop');
const defaults = require('./defaults');

class EngineStandIn {
  // `business`, when given, answers in place of the defaults (the demo's live business):
  // pairKind(code) -> 'PERSONAL' | 'STATION' | null, answer(method, path, body, device) -> envelope | null.
  constructor({ tls = null, business = null } = {}) {
    this.tls = tls;
    this.business = business;
    this.reset();
    const handler = (req, res) => this.onRequest(req, res);
    this.server = tls ? https.createServer({ key: tls.key, cert: tls.cert }, handler) : http.createServer(handler);
    this.control = http.createServer((req, res) => this.onControl(req, res));
    this.sockets = new Set();
    this.server.on('connection', (socket) => {
      this.sockets.add(socket);
      socket.on('close', () => this.sockets.delete(socket));
    });
  }

  reset() {
    this.script = [];          // scripted answers, first match wins, each used once unless `times`
    this.requests = [];        // every request, in arrival order
    this.seenIds = new Set();  // DPoP ids already used
    this.counter = 0;
    this.device = { deviceId: 'dev-1', kind: 'PERSONAL', expiresIn: 900, thumbprint: null, refreshToken: null, accessToken: null };
  }

  async start(port = 0, controlPort = 0) {
    await new Promise((resolve) => this.server.listen(port, '127.0.0.1', resolve));
    await new Promise((resolve) => this.control.listen(controlPort, '127.0.0.1', resolve));
    return { port: this.server.address().port, control: this.control.address().port };
  }

  async stop() {
    for (const socket of this.sockets) socket.destroy();
    await Promise.all([new Promise((r) => this.server.close(r)), new Promise((r) => this.control.close(r))]);
  }

  baseUrl(req) {
    return (this.tls ? 'https://' : 'http://') + req.headers.host;
  }

  issueTokens() {
    this.counter += 1;
    this.device.accessToken = `at-${this.counter}`;
    this.device.refreshToken = `rt-${this.counter}`;
    const d = this.device;
    return { deviceId: d.deviceId, kind: d.kind, accessToken: d.accessToken, expiresIn: d.expiresIn, refreshToken: d.refreshToken };
  }

  onRequest(req, res) {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const body = Buffer.concat(chunks);
      const record = {
        method: req.method,
        path: req.url,
        httpVersion: req.httpVersion,
        headers: req.rawHeaders.reduce((list, v, i, all) => (i % 2 ? list : [...list, [all[i], all[i + 1]]]), []),
        body: body.toString('base64'),
        dpop: null,
        at: Date.now(),
      };
      this.requests.push(record);
      const proof = req.headers.dpop;
      if (proof !== undefined) {
        record.dpop = checkProof(proof, { method: req.method, url: this.baseUrl(req) + req.url.split('?')[0], seenIds: this.seenIds });
      }
      const scripted = this.takeScripted(req.method, req.url);
      if (scripted) return this.answerScripted(scripted, req, res, record, body);
      this.answerDefault(req, res, record, body);
    });
  }

  takeScripted(method, path) {
    const index = this.script.findIndex((s) => (s.method ?? method) === method && s.path === path);
    if (index < 0) return null;
    const entry = this.script[index];
    if (entry.times === undefined || --entry.times <= 0) this.script.splice(index, 1);
    return entry;
  }

  answerScripted(entry, req, res, record, body) {
    if (entry.stall) return; // accepts and never answers
    if (entry.close) return req.socket.destroy();
    // Only a delay: the usual answer, late (a refresh the engine carries out slowly).
    if (entry.json === undefined && entry.raw === undefined && entry.status === undefined)
      return setTimeout(() => this.answerDefault(req, res, record, body), entry.delayMs ?? 0);
    const send = () => {
      const text = entry.raw !== undefined ? entry.raw : JSON.stringify(entry.json);
      res.writeHead(entry.status ?? 200, { 'Content-Type': entry.contentType ?? 'application/json', ...(entry.headers ?? {}) });
      res.end(text);
    };
    if (entry.delayMs) setTimeout(send, entry.delayMs);
    else send();
  }

  json(res, status, value) {
    res.writeHead(status, { 'Content-Type': 'application/json' });
    res.end(JSON.stringify(value));
  }

  answerDefault(req, res, record, body) {
    const path = req.url;
    if (req.method === 'POST' && (path === '/v1/agent/pair' || path === '/v1/agent/token')) {
      if (!record.dpop || !record.dpop.ok) {
        return this.json(res, 400, { success: false, message: 'invalid DPoP proof' + (record.dpop ? `: ${record.dpop.reason}` : '') });
      }
      let request;
      try {
        request = JSON.parse(body.toString('utf8'));
      } catch {
        return this.json(res, 400, { success: false, message: 'the body is not JSON' });
      }
      if (path === '/v1/agent/pair') {
        if (!/^[0-9]{6}$/.test(request.code ?? '')) return this.json(res, 400, { success: false, message: 'That code is not valid.' });
        if (this.business) {
          const kind = this.business.pairKind(request.code);
          if (!kind) return this.json(res, 400, { success: false, message: 'That code is not valid.' });
          this.device.kind = kind;
        }
        this.device.thumbprint = record.dpop.thumbprint;
        return this.json(res, 200, { success: true, data: this.issueTokens() });
      }
      // A refresh must come with the current refresh token and the paired key.
      if (this.device.thumbprint && this.device.thumbprint !== record.dpop.thumbprint)
        return this.json(res, 401, { success: false, message: 'the proof key is not this device' });
      if (this.device.refreshToken && request.refreshToken !== this.device.refreshToken)
        return this.json(res, 401, { success: false, message: 'refresh token revoked' });
      this.device.thumbprint = record.dpop.thumbprint;
      return this.json(res, 200, { success: true, data: this.issueTokens() });
    }
    const auth = req.headers.authorization ?? '';
    // Before any pairing the plain stand-in takes any bearer token; a business never does.
    const known = this.device.accessToken || (this.business ? '\u0000' : null);
    if (!auth.startsWith('Bearer ') || (known && auth !== `Bearer ${known}`))
      return this.json(res, 401, { success: false, message: 'unauthorised' });
    if (!this.business) {
      const answer = defaults.answerFor(req.method, path);
      if (!answer) return this.json(res, 404, { success: false, message: 'no such endpoint' });
      return this.json(res, 200, answer);
    }
    let parsed = null;
    try {
      parsed = body.length ? JSON.parse(body.toString('utf8')) : null;
    } catch {
      return this.json(res, 400, { success: false, message: 'the body is not JSON' });
    }
    Promise.resolve(this.business.answer(req.method, path, parsed, this.device)).then((answer) => {
      if (!answer) return this.json(res, 404, { success: false, message: 'no such endpoint' });
      this.json(res, 200, answer);
    }, () => this.json(res, 500, { success: false, message: 'the engine failed' }));
  }

  onControl(req, res) {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const text = Buffer.concat(chunks).toString('utf8');
      const value = text ? JSON.parse(text) : {};
      if (req.method === 'POST' && req.url === '/script') {
        for (const entry of Array.isArray(value) ? value : [value]) this.script.push(entry);
        return this.json(res, 200, { scripted: this.script.length });
      }
      if (req.method === 'GET' && req.url === '/requests') return this.json(res, 200, this.requests);
      if (req.method === 'POST' && req.url === '/device') {
        Object.assign(this.device, value);
        return this.json(res, 200, this.device);
      }
      if (req.method === 'GET' && req.url === '/device') return this.json(res, 200, this.device);
      if (req.method === 'POST' && req.url === '/reset') {
        this.reset();
        return this.json(res, 200, {});
      }
      this.json(res, 404, { error: 'unknown control request' });
    });
  }
}

module.exports = { EngineStandIn };
