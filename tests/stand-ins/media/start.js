#!/usr/bin/env node
// Starts the media stand-in and prints one JSON line:
//   {"url":"ws://127.0.0.1:P","http_url":"http://127.0.0.1:P","control_url":"http://127.0.0.1:C",
//    "api_key":"...","api_secret":"..."}
// It stops on SIGTERM/SIGINT and when its standard input closes, so it never outlives the
// process that started it.
import { parseArgs } from 'node:util';
import { startMediaServer } from './server/index.js';

const { values } = parseArgs({
  options: {
    port: { type: 'string', default: '0' },
    'control-port': { type: 'string', default: '0' },
    'api-key': { type: 'string' },
    'api-secret': { type: 'string' },
    'no-auto-create': { type: 'boolean', default: false },
    'keep-stdin': { type: 'boolean', default: false },
    verbose: { type: 'boolean', default: false },
    'accept-bundle-only-data': { type: 'boolean', default: false },
    'negotiation-timeout-ms': { type: 'string', default: '15000' },
    'ice-disconnected-ms': { type: 'string', default: '10000' },
    'ice-failed-ms': { type: 'string', default: '5000' },
    'ice-keepalive-ms': { type: 'string', default: '2000' },
    'disconnect-cleanup-ms': { type: 'string', default: '5000' },
    'token-refresh-ms': { type: 'string', default: '300000' },
    'close-on-normal-socket-close': { type: 'boolean', default: false },
    'remote-unmute': { type: 'boolean', default: false },
  },
});

// A fault inside one session (werift, a client's odd input) is reported and the server keeps
// serving the others rather than ending a whole test run.
const report = (err) => process.stderr.write(`media: unexpected error: ${err?.stack || err}\n`);
process.on('unhandledRejection', report);
process.on('uncaughtException', report);

const server = await startMediaServer({
  port: Number(values.port),
  controlPort: Number(values['control-port']),
  apiKey: values['api-key'],
  apiSecret: values['api-secret'],
  autoCreate: !values['no-auto-create'],
  log: values.verbose ? (text) => process.stderr.write(`media: ${text}\n`) : undefined,
  behaviour: {
    acceptBundleOnlyData: values['accept-bundle-only-data'],
    negotiationTimeoutMs: Number(values['negotiation-timeout-ms']),
    iceDisconnectedMs: Number(values['ice-disconnected-ms']),
    iceFailedMs: Number(values['ice-failed-ms']),
    iceKeepaliveMs: Number(values['ice-keepalive-ms']),
    disconnectCleanupMs: Number(values['disconnect-cleanup-ms']),
    tokenRefreshMs: Number(values['token-refresh-ms']),
    closeOnNormalSocketClose: values['close-on-normal-socket-close'],
    remoteUnmute: values['remote-unmute'],
  },
});

process.stdout.write(`${JSON.stringify({
  url: server.url,
  http_url: server.httpUrl,
  control_url: server.controlUrl,
  api_key: server.apiKey,
  api_secret: server.apiSecret,
})}\n`);

const stop = () => {
  server.stop().finally(() => process.exit(0));
  setTimeout(() => process.exit(0), 2000).unref();
};
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
if (!values['keep-stdin']) {
  process.stdin.on('end', stop);
  process.stdin.on('close', stop);
  process.stdin.on('error', stop);
  process.stdin.resume();
}
