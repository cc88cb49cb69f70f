// A native host through a relay (Debian's nats-server, started here on loopback ports with a
// WebSocket listener), and in headless Chromium a browser watcher and a browser guest opened from
// the host's page links: each page's screen is the host's (the join code masked) at the title and
// at the guest's pause box; the guest's arrow turns Ruva on the host's screen; the relay killed and
// started again, both pages come back; a page without WebCrypto says why it cannot use a relay and
// sends nothing.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { open, screen, waitforscreen } from './harness.mjs';
import { starthost } from './nativehost.mjs';
import { freeport, listening, natsserver } from './relay.mjs';

const CODE = '([0-9A-Z]{4}-[0-9A-Z]{4}-[0-9A-Z]{4}-[0-9A-Z]{4})';

function masked(rows, join) {
  return rows.map((row) => row.replaceAll(join, '****-****-****-****').trimEnd()).join('\n');
}
const same = (rows) => (text) => text.split('\n').map((r) => r.trimEnd()).join('\n') === rows;

// Ruva sets off to the left along row 12: anything else left of the middle is Ruva turned.
function ruvaturned(rows) {
  for (let r = 2; r < 24; ++r) {
    const row = rows[r] || '';
    for (let c = 1; c < (r >= 11 && r <= 13 ? 25 : 40); ++c) {
      const cell = row[c];
      if ((cell === '▀' || cell === '▄' || cell === '█') && !(r === 12 && cell === '▄')) return true;
    }
  }
  return false;
}

let env;
let host;
let relay;
let folder;
let port;
let wsport;

// The relay, started (again) on the same ports.
async function startrelay() {
  relay = spawn(natsserver(), ['-c', join(folder, 'relay.conf')], { stdio: 'ignore' });
  relay.unref(); // never what keeps the test running
  const end = Date.now() + 10000;
  while (!(await listening(port)) || !(await listening(wsport))) {
    if (Date.now() > end) throw new Error('nats-server did not start');
    await new Promise((r) => setTimeout(r, 20));
  }
}

before(async () => {
  folder = mkdtempSync(join(tmpdir(), 'tavoline-relay-'));
  port = await freeport();
  wsport = await freeport();
  writeFileSync(join(folder, 'relay.conf'),
                `listen: 127.0.0.1:${port}\nmax_payload: 8192\n` +
                `websocket { listen: "127.0.0.1:${wsport}"\n no_tls: true }\n`);
  await startrelay();
  env = await open();
  host = await starthost(`--mute --relay-ws ws://127.0.0.1:${wsport}`,
                         `--host --relay nats://127.0.0.1:${port}`);
});
after(async () => {
  relay?.kill('SIGKILL');
  try {
    host?.close();
  } finally {
    await env?.close();
    rmSync(folder, { recursive: true, force: true, maxRetries: 20, retryDelay: 50 });
  }
});

test('browser remotes through a relay', { timeout: 180000 }, async () => {
  const title = await host.waitforpane((t) => new RegExp(`--watch --relay \\S+ --code ${CODE}`).test(t), 'the title');
  const text = title.join('\n');
  const joincode = text.match(new RegExp(`--join --relay \\S+ --code ${CODE}`))[1];
  // The page's links: the relay's WebSocket address and the code in the fragment, as printed on
  // leaving (the title shows the command lines). The page opened here is the test's own copy.
  const link = (role, code) => `#relay=ws://127.0.0.1:${wsport}&${role}=${code}`;
  const watchcode = text.match(new RegExp(`--watch --relay \\S+ --code ${CODE}`))[1];

  const errors = [];
  const watcher = await env.browser.newPage();
  watcher.on('pageerror', (e) => errors.push(e.message));
  await watcher.goto(env.url(link('watch', watchcode)));
  const guest = await env.browser.newPage();
  guest.on('pageerror', (e) => errors.push(e.message));
  await guest.goto(env.url(link('join', joincode)));

  const shown = masked(host.pane(), joincode);
  await waitforscreen(watcher, same(shown), "the host's title on the watcher");
  await waitforscreen(guest, same(shown), "the host's title on the guest");

  // Into play: the guest's arrow turns Ruva on the host's screen and its P pauses; at the pause
  // box both pages show the host's screen. A death's box (a loaded machine's late keys) is
  // answered and the guest plays again.
  host.tmux('send-keys', 'Enter');
  await host.waitforpane((t) => /Push Space bar to start!/.test(t), "the level's box");
  let paused = false;
  for (let attempt = 1; !paused && attempt <= 4; ++attempt) {
    host.tmux('send-keys', 'Space');
    await host.waitforpane((t) => !/Push Space bar|dies! Push Space/.test(t), 'play');
    await guest.keyboard.press('ArrowUp');
    const rows = await host.waitforpane((t) => /dies! Push Space/.test(t) || ruvaturned(t.split('\n')),
                                        "Ruva turned by the guest's arrow");
    if (/dies! Push Space/.test(rows.join('\n'))) continue;
    await guest.keyboard.press('p');
    const boxed = await host.waitforpane((t) => /dies! Push Space|Game Paused/.test(t), 'the pause box');
    paused = /Game Paused/.test(boxed.join('\n'));
  }
  assert.ok(paused, "the guest's keys did not pause the game");
  await new Promise((r) => setTimeout(r, 300)); // the box is drawn whole
  const pausedrows = masked(host.pane(), joincode);
  await waitforscreen(watcher, same(pausedrows), 'the pause box on the watcher');
  await waitforscreen(guest, same(pausedrows), 'the pause box on the guest');

  // The relay killed and started again: both pages come back, and follow the host's screen
  // (the host's Space and its own P meanwhile, so that there is something new to follow).
  relay.kill('SIGKILL');
  await new Promise((r) => relay.once('exit', r));
  host.tmux('send-keys', 'Space');
  await host.waitforpane((t) => !/Game Paused/.test(t), 'play again');
  for (let attempt = 1; ; ++attempt) {
    host.tmux('send-keys', 'p');
    const rows = await host.waitforpane((t) => /Game Paused|dies! Push Space/.test(t), "the host's own pause");
    if (/Game Paused/.test(rows.join('\n')) || attempt === 4) break;
    host.tmux('send-keys', 'Space'); // a worm died first: play again, and pause
    await host.waitforpane((t) => !/dies! Push Space|Push Space bar/.test(t), 'play again');
  }
  await startrelay();
  await new Promise((r) => setTimeout(r, 300));
  const after = masked(host.pane(), joincode);
  assert.notEqual(after, pausedrows);
  await waitforscreen(watcher, same(after), 'the watcher back after the relay restarted');
  await waitforscreen(guest, same(after), 'the guest back after the relay restarted');
  assert.deepEqual(errors, []);
});

test('a page without WebCrypto says why it cannot use a relay', { timeout: 60000 }, async () => {
  const page = await env.browser.newPage();
  await page.addInitScript(() => { Object.defineProperty(window.crypto, 'subtle', { value: undefined }); });
  const sockets = [];
  page.on('websocket', (ws) => sockets.push(ws.url()));
  await page.goto(env.url(`#relay=ws://127.0.0.1:${wsport}&watch=0000-0000-0000-0000`));
  await waitforscreen(page, /this page cannot use a relay/, 'the line saying why');
  assert.deepEqual(sockets, [], 'nothing was sent');
  assert.ok((await screen(page)).join('\n').includes('https://'));
});
