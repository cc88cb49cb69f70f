// A page hosts through Debian's nats-server on loopback, started by the test: its links beside the
// board (each with its QR code), a native watcher and a native guest reached through the relay,
// each showing the host's screen with the join code masked, at the title and at the pause box; the
// guest's keys turn Ruva on the host's screen; the page's canvas draws its cells as the window
// does; hidden for 30 s, the page holds and its remotes see the game paused, none lost; closed,
// its remotes are told the host quit; reloaded, it offers to host again with fresh codes. And the
// hosting page's best score counts Diroz, and Ruva only when a guest steered it; a page without
// WebCrypto says why it cannot host, and sends nothing.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  WINDOW_PICTURE, newgame, open, screen, sethidden, snapshot, swipe, waitforscreen, windowpicture,
} from './harness.mjs';
import { startprogram, startrelay } from './relay.mjs';

const CODE = '([0-9A-Z]{4}-[0-9A-Z]{4}-[0-9A-Z]{4}-[0-9A-Z]{4})';
const MASKED = '****-****-****-****';

// What a remote must show of the host's screen: the host's rows with the join code masked.
function asremote(rows, join) {
  return rows.map((row) => row.replaceAll(join, MASKED).trimEnd()).join('\n');
}

function same(rows) {
  return (text) => text.split('\n').map((r) => r.trimEnd()).join('\n') === rows;
}

// Ruva sets off to the left along row 12 and would stay there unsteered, showing only lower half
// blocks: anything else left of the middle, outside the boxes' place, is Ruva turned.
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

const DEATH = /dies! Push Space/;
class Died extends Error {}

let env;
let relay;
const programs = [];
before(async () => {
  relay = await startrelay();
  env = await open();
});
after(async () => {
  for (const p of programs) p.close();
  await env.close();
  relay.close();
});

function remote(args) {
  const p = startprogram(`--mute ${args}`);
  programs.push(p);
  return p;
}

// The hosting page's title, its codes read from the lines it shows.
async function hostpage(query = '') {
  const page = await newgame(env, `?host&relay=${relay.ws}&mute${query}`);
  const rows = await waitforscreen(page, new RegExp(`--watch --relay \\S+ --code ${CODE}`), "the host's title");
  const text = rows.join('\n');
  return {
    page,
    join: text.match(new RegExp(`--join --relay \\S+ --code ${CODE}`))[1],
    watch: text.match(new RegExp(`--watch --relay \\S+ --code ${CODE}`))[1],
  };
}

test('a page hosts through the relay: native remotes see its screen, its guest steers Ruva', { timeout: 200000 }, async () => {
  const { page, join, watch } = await hostpage();

  // The links beside the board, each with the relay's address and its code in the fragment, a
  // copy button and a QR code.
  const links = await page.evaluate(() => Array.from(document.querySelectorAll('#hosting section'), (s) => ({
    href: s.querySelector('a.link').href,
    copy: s.querySelector('button.copy') !== null,
    modules: Number(s.querySelector('canvas.qr').dataset.modules),
  })));
  assert.equal(links.length, 2);
  assert.ok(links[0].href.endsWith(`/tavoline.html#relay=${relay.ws}&join=${join}`), links[0].href);
  assert.ok(links[1].href.endsWith(`/tavoline.html#relay=${relay.ws}&watch=${watch}`), links[1].href);
  for (const l of links) {
    assert.ok(l.copy);
    assert.ok(l.modules >= 21 && (l.modules - 17) % 4 === 0, `a QR code of ${l.modules} modules`);
  }
  assert.match(await page.textContent('#host-seat'), /the computer steers/);

  const url = relay.url;
  const watcher = remote(`--watch --relay ${url} --code ${watch}`);
  const guest = remote(`--join --relay ${url} --code ${join}`);
  const shown = asremote(await screen(page), join);
  assert.ok(!shown.includes(join));
  await watcher.waitforpane(same(shown), "the host's title on the native watcher");
  await guest.waitforpane(same(shown), "the host's title on the native guest");
  await page.waitForFunction(() => /the guest steers/.test(document.getElementById('host-seat').textContent));

  // Into play: the guest's arrow turns Ruva on the host's screen and its P pauses the game; at the
  // pause box both remotes show the host's screen, status line included. Diroz runs unsteered into
  // a wall some 30 moves after the start: a death's box is answered and the guest plays again.
  await page.keyboard.press('Enter');
  await waitforscreen(page, /Push Space bar to start!/, "the level's box");
  let paused = null;
  for (let attempt = 1; paused === null; ++attempt) {
    await page.keyboard.press('Space');
    await waitforscreen(page, (t) => !/Push Space bar|dies! Push Space/.test(t), 'play');
    try {
      guest.tmux('send-keys', 'Up');
      const turned = await waitforscreen(page, (t, rows) => DEATH.test(t) || ruvaturned(rows), "Ruva turned by the guest's arrow");
      if (DEATH.test(turned.join('\n'))) throw new Died();
      guest.tmux('send-keys', 'p');
      paused = await waitforscreen(page, (t) => DEATH.test(t) || /Game Paused\.\.\.Push Space!/.test(t), 'the pause box');
      if (DEATH.test(paused.join('\n'))) {
        paused = null;
        throw new Died();
      }
    } catch (e) {
      if (!(e instanceof Died) || attempt === 4) throw e;
    }
  }
  await page.waitForTimeout(300); // the box is drawn whole
  const pausedrows = asremote(await screen(page), join);
  assert.match(pausedrows.split('\n')[0], /RUVA .* DIROZ/);
  await watcher.waitforpane(same(pausedrows), 'the pause box on the native watcher');
  await guest.waitforpane(same(pausedrows), 'the pause box on the native guest');
  if (WINDOW_PICTURE) {
    const shot = await snapshot(page);
    assert.ok(windowpicture(shot).equals(shot.pixels), "the host's canvas is the window's picture");
  }

  // Hidden in play for 30 s: the page stops at its pause box, which its remotes see, and keeps
  // them all the while; shown again, the game goes on for all.
  await page.keyboard.press('Space');
  await waitforscreen(page, (t) => !/Game Paused/.test(t), 'play again');
  await sethidden(page, true);
  await watcher.waitforpane((t) => /Game Paused\.\.\.Push Space!/.test(t), 'the pause box of the hidden page on the watcher');
  await page.waitForTimeout(30000);
  for (const [p, who] of [[watcher, 'watcher'], [guest, 'guest']]) {
    const rows = p.pane().join('\n');
    assert.match(rows, /Game Paused\.\.\.Push Space!/, `the ${who} still shows the game`);
    assert.doesNotMatch(rows, /tavoline: |\[ended/, `the ${who} is still there`);
  }
  await sethidden(page, false);
  await page.keyboard.press('Space');
  await waitforscreen(page, (t) => !/Game Paused/.test(t), 'play after the hidden 30 s');
  await watcher.waitforpane((t) => !/Game Paused/.test(t), 'play on the watcher after the hidden 30 s');

  // F9's button sends the guest away; the page's links take a fresh join code.
  await page.click('#host-sendaway');
  await guest.waitforpane((t) => /tavoline: the host sent the guest away/.test(t), "the guest's line");
  await page.waitForFunction((old) => !document.querySelector('#host-join a.link').href.endsWith(old), join);
  assert.match(await page.textContent('#host-seat'), /the computer steers/);

  // The page closed: the watcher is told the host quit.
  assert.deepEqual(page.errors, []);
  await page.close({ runBeforeUnload: false });
  await watcher.waitforpane((t) => /tavoline: the host quit/.test(t), "the watcher's line");
});

test('two touch pages play from the hosting page\'s link to the line on leaving, a native watcher with them', { timeout: 200000 }, async () => {
  const touch = await env.browser.browser().newContext({ hasTouch: true, viewport: { width: 720, height: 540 } });
  const errors = [];
  try {
    const host = await touch.newPage();
    host.on('pageerror', (e) => errors.push(e.message));
    await host.goto(env.url(`?host&relay=${relay.ws}&mute`));
    const title = await waitforscreen(host, new RegExp(`--watch --relay \\S+ --code ${CODE}`), "the host's title");
    const join = title.join('\n').match(new RegExp(`--join --relay \\S+ --code ${CODE}`))[1];
    const watch = title.join('\n').match(new RegExp(`--watch --relay \\S+ --code ${CODE}`))[1];
    const joinlink = await host.getAttribute('#host-join a.link', 'href');
    const guest = await touch.newPage();
    guest.on('pageerror', (e) => errors.push(e.message));
    await guest.goto(joinlink);
    const hostcdp = await touch.newCDPSession(host);
    const guestcdp = await touch.newCDPSession(guest);
    const watcher = remote(`--watch --relay ${relay.url} --code ${watch}`);
    const seen = async (what) => {
      await host.waitForTimeout(300); // the screen drawn whole
      const rows = asremote(await screen(host), join);
      await watcher.waitforpane(same(rows), `${what} on the native watcher`);
      return rows;
    };
    await waitforscreen(guest, same(await seen('the title')), "the host's title on the guest page");

    // A tap is Space: the title, then the level's box, then play; the guest's swipe turns Ruva.
    await host.waitForFunction(() => /the guest steers/.test(document.getElementById('host-seat').textContent));
    const tap = () => swipe(hostcdp, [300, 300], [301, 300]);
    await tap();
    await waitforscreen(host, /Push Space bar to start!/, "the level's box");
    for (let attempt = 1; ; ++attempt) {
      await tap();
      await waitforscreen(host, (t) => !/Push Space bar|dies! Push Space/.test(t), 'play');
      await swipe(guestcdp, [300, 300], [300, 200]);
      const rows = await waitforscreen(host, (t, r) => DEATH.test(t) || ruvaturned(r), "Ruva turned by the guest's swipe");
      if (!DEATH.test(rows.join('\n'))) break;
      assert.ok(attempt < 4, 'a worm died before every swipe');
    }
    // The host's Esc button: the quit box, then Y, and the line on leaving.
    await host.click('#escape');
    await waitforscreen(host, /Quit \(Y\/N\)\?/, 'the quit box');
    const boxed = await seen('the quit box');
    await waitforscreen(guest, same(boxed), 'the quit box on the guest page');
    await host.keyboard.press('y');
    await waitforscreen(host, /Press a key to play again/, 'the line on leaving');
    const line = await seen('the line on leaving');
    assert.match(line, /^Diroz: level 1, -?\d+ points; Ruva: level 1, -?\d+ points/);
    await waitforscreen(guest, same(line), 'the line on leaving on the guest page');
    assert.deepEqual(errors, []);
  } finally {
    await touch.close();
  }
});

test('a reloaded hosting page offers to host again, with fresh codes', { timeout: 60000 }, async () => {
  const { page, join, watch } = await hostpage();
  await page.reload();
  await waitforscreen(page, /Press a key to host again, with fresh codes/, 'the offer');
  await page.keyboard.press('Enter');
  const rows = await waitforscreen(page, new RegExp(`--watch --relay \\S+ --code ${CODE}`), 'the title again');
  const text = rows.join('\n');
  assert.doesNotMatch(text, new RegExp(`${join}|${watch}`));
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a hosting page counts Diroz for the best, and Ruva only when a guest steered it', { timeout: 60000 }, async () => {
  const { page } = await hostpage();
  await page.keyboard.press('Enter');
  await waitforscreen(page, /Push Space bar to start!/, "the level's box");
  await page.keyboard.press('Space');
  // The computer steers Ruva before the quit (a death's box first takes its Space).
  for (;;) {
    const seen = await waitforscreen(page, (t, rows) => DEATH.test(t) || ruvaturned(rows), 'Ruva turned by the computer');
    if (!DEATH.test(seen.join('\n'))) break;
    await page.keyboard.press('Space');
    await waitforscreen(page, (t) => !DEATH.test(t), 'play after the death');
  }
  // A worm may die before the Esc is read too (a death costs 1000 points).
  for (let tries = 0; ; ++tries) {
    await page.keyboard.press('Escape');
    const boxed = await waitforscreen(page, (t) => DEATH.test(t) || /Quit \(Y\/N\)\?/.test(t), 'the quit question');
    if (!DEATH.test(boxed.join('\n'))) break;
    assert.ok(tries < 3, 'a worm died before every Esc');
    await page.keyboard.press('Space');
    await waitforscreen(page, (t) => !DEATH.test(t), 'play after the death');
  }
  await page.keyboard.press('y');
  const rows = await waitforscreen(page, /Press a key to play again/, 'the line on leaving');
  assert.match(rows.slice(0, 2).join(' ').replace(/ +/g, ' '), /^Diroz: level 1, -?\d+ points; Ruva: level 1, -?\d+ points \(watched, not counted\)\. Best so far: level 1, -?\d+ points\.$/);
  assert.notEqual(await page.evaluate(() => window.localStorage.getItem('tavoline.best')), null);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a relay that cannot be reached is told on the page', { timeout: 60000 }, async () => {
  const page = await newgame(env, '?host&relay=ws://127.0.0.1:1&mute');
  await waitforscreen(page, /tavoline: cannot reach the relay ws:\/\/127\.0\.0\.1:1/, 'the line');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a page without WebCrypto says why it cannot host, and sends nothing', { timeout: 60000 }, async () => {
  const page = await env.browser.newPage();
  await page.addInitScript(() => { Object.defineProperty(window.crypto, 'subtle', { value: undefined }); });
  const sockets = [];
  page.on('websocket', (ws) => sockets.push(ws.url()));
  await page.goto(env.url(`?host&relay=${relay.ws}&mute`));
  const rows = await waitforscreen(page, /tavoline: this page cannot host/, 'the line saying why');
  assert.match(rows.join(' '), /https/);
  assert.deepEqual(sockets, [], 'nothing was sent');
  await page.close();
});
