// A native host for the browser tests: the program built beside them, in a tmux of its own, at a
// free port of loopback; its pane read as text.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const PROGRAM = process.env.TAVOLINE_PROGRAM;
const PAUSE = new Int32Array(new SharedArrayBuffer(4)); // for a wait of a few ms in close()

// Not yet ended: its /proc entry there and not a zombie's. An entry that goes while it is read
// is a process that has ended.
function running(pid) {
  try {
    return !/\) Z /.test(readFileSync(`/proc/${pid}/stat`, 'utf8'));
  } catch {
    return false;
  }
}

async function freeport() {
  return new Promise((resolve) => {
    const s = createServer().listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

// Starts `tavoline --host 127.0.0.1:PORT ARGS` in an 80x25 pane; `where`, when given, in place of
// `--host 127.0.0.1:PORT` (a host through a relay: `--host --relay URL`); `term`, its terminal.
export async function starthost(args = '', where = null, term = 'xterm-256color') {
  if (!PROGRAM) throw new Error('TAVOLINE_PROGRAM (the native program) is not set');
  // tmux's socket in a folder of the host's own, removed at the end: tmux leaves its socket behind.
  const folder = mkdtempSync(join(tmpdir(), 'tavoline-host-'));
  const socket = join(folder, 'tmux');
  const tmux = (...a) => execFileSync('tmux', ['-S', socket, ...a], { encoding: 'utf8' });
  const port = await freeport();
  // The host's best score in that folder too, never in the account's own.
  tmux('-f', '/dev/null', 'new-session', '-d', '-x', '80', '-y', '25',
       `TERM=${term} LANG=C.UTF-8 LC_ALL=C.UTF-8 HOME=${folder} XDG_STATE_HOME=${folder}/state ` +
       `exec ${PROGRAM} ${where ?? `--host 127.0.0.1:${port}`} ${args}`);
  tmux('set', '-g', 'status', 'off');
  // The pane as text, row by row (25 rows of 80).
  const pane = () => tmux('capture-pane', '-p').split('\n').slice(0, 25).map((row) => row.padEnd(80));
  return {
    port,
    tmux,
    pane,
    async waitforpane(test, what, timeout = 20000) {
      const end = Date.now() + timeout;
      for (;;) {
        const rows = pane();
        if (test(rows.join('\n'))) return rows;
        if (Date.now() > end) throw new Error(`timed out waiting for ${what}; the pane:\n${rows.join('\n')}`);
        await new Promise((r) => setTimeout(r, 20));
      }
    },
    // The codes the title shows.
    codes(rows) {
      const text = rows.join('\n');
      return { join: text.match(/--join \S+ --code ([0-9A-Z]{5}-[0-9A-Z]{5})/)[1],
               watch: text.match(/--watch \S+ --code ([0-9A-Z]{5}-[0-9A-Z]{5})/)[1] };
    },
    // The host writes its best score into the folder as it ends: the folder goes once it has.
    close() {
      let pid = 0;
      try { pid = Number(tmux('display-message', '-p', '#{pane_pid}')); } catch { /* ended already */ }
      try { tmux('kill-server'); } catch { /* ended already */ }
      const end = Date.now() + 10000;
      while (pid > 0 && running(pid)) {
        if (Date.now() > end) {
          try { process.kill(pid, 'SIGKILL'); } catch { /* ended meanwhile */ }
        }
        Atomics.wait(PAUSE, 0, 0, 20);
      }
      rmSync(folder, { recursive: true, force: true });
    },
  };
}
