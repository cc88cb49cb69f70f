// Debian's nats-server for the browser tests, started by the test on free loopback ports (the
// clients' port and a WebSocket listener), with a config of its own; and a native remote through
// it, the program built beside the tests in a tmux of its own, its pane read as text.
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { connect, createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export function natsserver() {
  for (const p of ['/usr/sbin/nats-server', '/usr/bin/nats-server']) {
    try { execFileSync('test', ['-x', p]); return p; } catch { /* the next */ }
  }
  throw new Error('no nats-server (tools/setup-deps.sh test installs it)');
}

export async function freeport() {
  return new Promise((resolve) => {
    const s = createServer().listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

export function listening(port) {
  return new Promise((resolve) => {
    const s = connect(port, '127.0.0.1');
    s.once('connect', () => { s.destroy(); resolve(true); });
    s.once('error', () => resolve(false));
  });
}

async function until(test, what, timeout = 20000) {
  const end = Date.now() + timeout;
  for (;;) {
    const got = await test();
    if (got) return got;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

// A relay: `url` (nats://) for the program, `ws` (ws://) for pages. Ports found free may be
// taken by another test's server before this one binds them: then it ends, and fresh ports are
// tried.
export async function startrelay() {
  const folder = mkdtempSync(join(tmpdir(), 'tavoline-relay-'));
  for (let attempt = 1; ; ++attempt) {
    const port = await freeport();
    const wsport = await freeport();
    const config = join(folder, 'relay.conf');
    writeFileSync(config, `listen: 127.0.0.1:${port}\nmax_payload: 8192\n` +
                          `websocket { listen: "127.0.0.1:${wsport}"\n no_tls: true }\n`);
    const server = spawn(natsserver(), ['-c', config], { stdio: 'ignore' });
    let ended = false;
    server.on('exit', () => { ended = true; });
    try {
      await until(async () => ended || ((await listening(port)) && (await listening(wsport))), 'nats-server');
    } catch (e) {
      server.kill('SIGKILL');
      throw e;
    }
    if (ended) {
      if (attempt === 5) throw new Error('nats-server ended at its start, five times');
      continue;
    }
    return {
      url: `nats://127.0.0.1:${port}`,
      ws: `ws://127.0.0.1:${wsport}`,
      close() {
        server.kill('SIGKILL');
        rmSync(folder, { recursive: true, force: true });
      },
    };
  }
}

// `tavoline ARGS` in an 80x25 pane of a tmux of its own, with its own state folder.
export function startprogram(args) {
  const PROGRAM = process.env.TAVOLINE_PROGRAM;
  if (!PROGRAM) throw new Error('TAVOLINE_PROGRAM (the native program) is not set');
  const folder = mkdtempSync(join(tmpdir(), 'tavoline-remote-'));
  const socket = join(folder, 'tmux');
  const tmux = (...a) => execFileSync('tmux', ['-S', socket, ...a], { encoding: 'utf8' });
  tmux('-f', '/dev/null', 'new-session', '-d', '-x', '80', '-y', '25',
       `TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 HOME=${folder} XDG_STATE_HOME=${folder}/state ` +
       `${PROGRAM} ${args}; echo "[ended $?]"; sleep 600`);
  tmux('set', '-g', 'status', 'off');
  const pane = () => tmux('capture-pane', '-p').split('\n').slice(0, 25).map((row) => row.trimEnd());
  return {
    tmux,
    pane,
    waitforpane(test, what, timeout = 20000) {
      let rows = [];
      return until(() => {
        rows = pane();
        return test(rows.join('\n'), rows) ? rows : null;
      }, what, timeout).catch((e) => { throw new Error(`${e.message}; the pane:\n${rows.join('\n')}`); });
    },
    close() {
      try { tmux('kill-server'); } catch { /* ended already */ }
      rmSync(folder, { recursive: true, force: true });
    },
  };
}
