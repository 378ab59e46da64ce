// Starts the stand-in in a child process through start.js, as other tests do, and talks to its
// control API. No package imports, so the peer tests can use it too.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

export const startScript = join(dirname(fileURLToPath(import.meta.url)), '..', 'start.js');

// Resolves to the printed fields plus { child, control(method, path, body), token(identity, room,
// extra), stop() }. The child's stdin stays a pipe: it ends when this process does.
export async function spawnMediaServer(args = []) {
  const child = spawn(process.execPath, [startScript, ...args], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout });
  const [line] = await Promise.race([
    once(lines, 'line'),
    once(child, 'exit').then(([code]) => { throw new Error(`media server exited with ${code}`); }),
  ]);
  const info = JSON.parse(line);
  async function control(method, path, body) {
    const res = await fetch(info.control_url + path, {
      method,
      headers: body ? { 'Content-Type': 'application/json' } : undefined,
      body: body ? JSON.stringify(body) : undefined,
    });
    const value = await res.json();
    if (!res.ok) throw new Error(`${method} ${path}: ${res.status} ${value.error}`);
    return value;
  }
  return {
    ...info,
    child,
    control,
    async token(identity, room, extra = {}) {
      return (await control('POST', '/tokens', { identity, room, ...extra })).token;
    },
    async stop() {
      if (child.exitCode !== null) return;
      const exited = once(child, 'exit');
      child.kill('SIGTERM');
      await exited;
    },
  };
}
