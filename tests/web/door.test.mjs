// A native host in tmux, its page and WebSocket on its own port, and in headless Chromium a
// browser watcher and a browser guest: each page's screen is the host's (the join code masked
// for them); the guest's arrow turns Ruva on the host's screen and its P pauses the game, where
// every page shows the host's screen, the same cells drawn as the window draws them; a watcher
// hidden for 30 s is still there; the guest
// leaving ends its page alone, and another takes the seat; the host's SIGTERM ends every page
// with its line.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  WINDOW_PICTURE, open, ruvaup, screen, sethidden, snapshot, swipe, waitforscreen, windowpicture,
} from './harness.mjs';
import { starthost } from './nativehost.mjs';

let host;
const tmux = (...args) => host.tmux(...args);
const pane = () => host.pane();
const waitforpane = (...args) => host.waitforpane(...args);

// What a remote must show of the host's screen: the host's rows with the join code masked.
function asremotes(rows, join) {
  return rows.map((row) => row.replaceAll(join, '*****-*****').trimEnd()).join('\n');
}

function same(page, rows) {
  return (text) => text.split('\n').map((r) => r.trimEnd()).join('\n') === rows;
}

// Ruva sets off to the left along row 12 and would stay there unsteered, showing only lower
// half blocks: anything else left of the middle, outside the boxes' place, is Ruva turned.
function ruvaturned(rows) {
  for (let r = 2; r < 24; ++r) {
    const row = rows[r] || '';
    for (let c = 1; c < (r >= 11 && r <= 13 ? 25 : 40); ++c) {
      const cell = row[c];
      const block = cell === '▀' || cell === '▄' || cell === '█';
      if (block && !(r === 12 && cell === '▄')) return true;
    }
  }
  return false;
}

// Ruva turned sideways on its way up, and which way it goes: its two half-cells side by side in
// those rows, seen at two places one after the other. The test's `way` is 'left' or 'right'.
function ruvasideways() {
  let at = null;
  const test = (rows) => {
    let found = null;
    for (let r = 2; r < 10 && found === null; ++r) {
      const run = /[▀▄█]{2}/.exec((rows[r] || '').slice(1, 40));
      if (run) found = r * 100 + run.index;
    }
    if (found !== null && at !== null && found !== at && Math.floor(found / 100) === Math.floor(at / 100)) {
      test.way = found > at ? 'right' : 'left';
      return true;
    }
    at = found;
    return false;
  };
  return test;
}

// A worm died while the guest played: its box waits for the host's Space.
class Died extends Error {}
const DEATH = /dies! Push Space/;

// Waits for `test` of the pane's rows while the worms play; a death's box throws Died.
async function inplay(test, what) {
  const rows = await waitforpane((t) => DEATH.test(t) || test(t.split('\n')), what);
  if (DEATH.test(rows.join('\n'))) throw new Died(`a worm died before ${what}`);
  return rows;
}

let env;
let port;
before(async () => {
  env = await open();
  host = await starthost('--mute');
  port = host.port;
});
after(async () => {
  host.close();
  await env.close();
});

test('browser remotes of a native host', { timeout: 180000 }, async () => {
  const title = await waitforpane((t) => /--watch .* --code [0-9A-Z]{5}-[0-9A-Z]{5}/.test(t), 'the title');
  const join = title.join('\n').match(/--join \S+ --code ([0-9A-Z]{5}-[0-9A-Z]{5})/)[1];
  const watch = title.join('\n').match(/--watch \S+ --code ([0-9A-Z]{5}-[0-9A-Z]{5})/)[1];
  assert.match(title.join('\n'), new RegExp(`http://127\\.0\\.0\\.1:${port}/#watch=${watch}`));
  assert.match(title.join('\n'), new RegExp(`http://127\\.0\\.0\\.1:${port}/#join=${join}`));

  const errors = [];
  const watcher = await env.browser.newPage();
  watcher.on('pageerror', (e) => errors.push(e.message));
  await watcher.goto(`http://127.0.0.1:${port}/#watch=${watch}`);
  // The guest on a touch screen: its arrows, and a swipe.
  const touch = await env.browser.browser().newContext({ hasTouch: true,
                                                         viewport: { width: 720, height: 540 } });
  const guest = await touch.newPage();
  const cdp = await touch.newCDPSession(guest);
  guest.on('pageerror', (e) => errors.push(e.message));
  await guest.goto(`http://127.0.0.1:${port}/#join=${join}`);

  // The title, as the host shows it, the join code masked for both.
  const shown = asremotes(pane(), join);
  assert.ok(!shown.includes(join.replace('-', '')));
  await waitforscreen(watcher, same(watcher, shown), "the host's title on the watcher");
  await waitforscreen(guest, same(guest, shown), "the host's title on the guest");
  // Each code was read and taken out of the address (and the history); the role stays.
  assert.equal(await guest.evaluate(() => location.hash), '#join');
  assert.equal(await watcher.evaluate(() => location.hash), '#watch');
  // A page that watches wakes for what comes (the host's messages and the frames they make, its
  // own alives, the cursor's blink): some 20 to 35 times a second here, never the hundred times
  // a second, and more, of a page that wakes every 10 ms to look.
  const sleeps = await watcher.evaluate(async () => {
    const page = window.Module.tavoline;
    const sleep = page.sleep;
    let n = 0;
    page.sleep = (...args) => { n += 1; return sleep.apply(page, args); };
    await new Promise((done) => setTimeout(done, 2000));
    page.sleep = sleep;
    return n;
  });
  assert.ok(sleeps < 150, `${sleeps} sleeps in 2 s`);

  // Into play: the guest's arrow turns Ruva on the host's screen, the guest's swipe turns it
  // again and the guest's P pauses, and at the pause box every page shows the host's screen,
  // status line included. Diroz runs unsteered into the wall some 30 moves after the start, and
  // Ruva into another once turned: on a loaded machine the guest's keys may come after that. A
  // death's box is then answered and the guest plays again, the worms back at their places.
  tmux('send-keys', 'Enter');
  await waitforpane((t) => /Push Space bar to start!/.test(t), "the level's box");
  let paused = null;
  for (let attempt = 1; paused === null; ++attempt) {
    tmux('send-keys', 'Space');
    await waitforpane((t) => !/Push Space bar|dies! Push Space/.test(t), 'play');
    try {
      await guest.keyboard.press('ArrowUp');
      await inplay(ruvaturned, "Ruva turned up by the guest's arrow");
      await inplay(ruvaup, 'Ruva on its way up');
      await swipe(cdp, [300, 300], [400, 300]);
      const sideways = ruvasideways();
      await inplay(sideways, "Ruva turned sideways by the guest's swipe");
      assert.equal(sideways.way, 'right', "the guest's swipe to the right turned Ruva right");
      await guest.keyboard.press('p');
      paused = await inplay((rows) => /Game Paused\.\.\.Push Space!/.test(rows.join('\n')), 'the pause box');
    } catch (e) {
      if (!(e instanceof Died) || attempt === 4) throw e;
    }
  }
  await new Promise((r) => setTimeout(r, 300)); // the box is drawn whole
  const pausedrows = asremotes(pane(), join);
  assert.match(paused[0], /RUVA .* DIROZ/);
  await waitforscreen(watcher, same(watcher, pausedrows), 'the pause box on the watcher');
  await waitforscreen(guest, same(guest, pausedrows), 'the pause box on the guest');
  // Both pages hold the same cells, and draw them as the window draws them.
  const watchershot = await snapshot(watcher);
  const guestshot = await snapshot(guest);
  assert.equal(guestshot.cells, watchershot.cells);
  if (WINDOW_PICTURE) {
    for (const [shot, who] of [[watchershot, 'watcher'], [guestshot, 'guest']]) {
      assert.ok(windowpicture(shot).equals(shot.pixels), `the ${who}'s canvas is the window's picture`);
    }
  }

  // A watcher in a hidden tab for 30 s is still there: it follows the game on coming back.
  await sethidden(watcher, true);
  await new Promise((r) => setTimeout(r, 30000));
  await sethidden(watcher, false);
  tmux('send-keys', 'Space'); // the game goes on
  await waitforpane((t) => !/Game Paused/.test(t), 'play again');
  tmux('send-keys', 'p');
  await waitforpane((t) => /Game Paused\.\.\.Push Space!/.test(t), 'the pause box again');
  await new Promise((r) => setTimeout(r, 300));
  const again = asremotes(pane(), join);
  await waitforscreen(watcher, same(watcher, again), 'the game on the watcher after its hidden 30 s');

  // The guest leaves: its page says so; the watcher and the host go on.
  await guest.keyboard.press('Escape');
  await waitforscreen(guest, /Leave \(Y\/N\)\?/, "the guest's leave box");
  await guest.keyboard.press('y');
  await waitforscreen(guest, /tavoline: left the game/, "the guest's line");

  // Another guest takes the free seat; then the host ends, and both pages say why.
  const second = await env.browser.newPage();
  second.on('pageerror', (e) => errors.push(e.message));
  await second.goto(`http://127.0.0.1:${port}/#join=${join}`);
  await waitforscreen(second, /Game Paused\.\.\.Push Space!/, "the host's game on the second guest");
  const pid = tmux('display-message', '-p', '#{pane_pid}').trim();
  process.kill(Number(pid), 'SIGTERM');
  await waitforscreen(watcher, /tavoline: the host quit/, "the watcher's line");
  await waitforscreen(second, /tavoline: the host quit/, "the second guest's line");
  // A key connects again, to no host: the page says it cannot reach one.
  await watcher.keyboard.press('x');
  await waitforscreen(watcher, /tavoline: the host cannot be reached/, "the watcher's line with no host");
  assert.deepEqual(errors, []);
  await touch.close();
});
