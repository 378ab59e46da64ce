'use strict';
// Runs the engine stand-in: `node main.js [--cert FILE --key FILE] [--port N]`. Prints one line,
// {"port":N,"control":M}, once both ports listen; ends on SIGTERM or when stdin closes.
const fs = require('node:fs');
const { EngineStandIn } = require('./engine');

const args = process.argv.slice(2);
const option = (name) => {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : undefined;
};
const cert = option('--cert');
const key = option('--key');
const tls = cert && key ? { cert: fs.readFileSync(cert), key: fs.readFileSync(key) } : null;
const engine = new EngineStandIn({ tls });

engine.start(Number(option('--port') ?? 0)).then((ports) => {
  process.stdout.write(JSON.stringify(ports) + '\n');
});
const stop = () => engine.stop().then(() => process.exit(0));
process.on('SIGTERM', stop);
process.stdin.on('end', stop);
process.stdin.resume();
