// The page plays the game: the title, a key, the level's box, turns, a digit eaten, the pause,
// Esc and Y, the line on leaving on the page, a key for the next game, and the best score
// still there after a reload. A bad option in the address shows the usage.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { WEB_BUILD, digit, filled, heading, newgame, open, ruvaup, score, screen, waitforscreen } from './harness.mjs';

let env;
before(async () => { env = await open(); });
after(async () => { await env.close(); });

const KEYS = { up: 'ArrowUp', down: 'ArrowDown', left: 'ArrowLeft', right: 'ArrowRight' };
const STEP = { up: [0, -1], down: [0, 1], left: [-1, 0], right: [1, 0] };

// Steers Diroz to the digits until one is eaten, reading the worm off the screen's text (on the
// empty first level the only half-blocks inside the walls are the worm's): its head is the
// half-cell that was not filled before. The score just before the digit (less than 0 after a
// death on the way).
async function eatadigit(page) {
  let low = score(await screen(page));
  let before = filled(await screen(page));
  let head = null;
  let direction = null;
  let asked = null;
  const end = Date.now() + 90000;
  while (Date.now() < end) {
    const rows = await screen(page);
    if (score(rows) > low) return low;
    low = Math.min(low, score(rows));
    // A loaded machine can turn the worm too late: after its death's box (and the level's), a
    // fresh start.
    if (/Diroz dies!|Push Space bar to start!/.test(rows.join('\n'))) {
      await page.keyboard.press('Space');
      await page.waitForTimeout(20);
      before = filled(await screen(page));
      head = null;
      direction = null;
      asked = null;
      continue;
    }
    const now = filled(rows);
    const fresh = [...now].filter((cell) => !before.has(cell));
    before = now;
    if (fresh.length === 0) { await page.waitForTimeout(10); continue; }
    const [x, y] = fresh[fresh.length - 1].split(',').map(Number);
    if (head !== null && Math.abs(x - head.x) + Math.abs(y - head.y) === 1) {
      const seen = Object.keys(STEP).find((d) => STEP[d][0] === x - head.x && STEP[d][1] === y - head.y);
      direction = seen;
    }
    head = { x, y };
    const target = digit(rows);
    if (target === null || direction === null) continue;
    const dy = target.y - y + (y === target.y + 1 ? -1 : 0);
    const dx = target.x - x;
    let want = direction;
    const horizontal = direction === 'left' || direction === 'right';
    if (horizontal) {
      const away = (direction === 'right' && dx < 0) || (direction === 'left' && dx > 0);
      if (dx === 0 || away) want = dy < 0 ? 'up' : dy > 0 ? 'down' : y < 24 ? 'down' : 'up';
    } else {
      const away = (direction === 'down' && dy < 0) || (direction === 'up' && dy > 0);
      if (dy === 0 || away) want = dx < 0 ? 'left' : dx > 0 ? 'right' : x < 40 ? 'right' : 'left';
    }
    if (want !== direction && want !== asked) {
      asked = want;
      await page.keyboard.press(KEYS[want]);
    } else if (want === direction) {
      asked = null;
    }
  }
  throw new Error(`no digit eaten in 90 s; the screen:\n${(await screen(page)).join('\n')}`);
}

// From the title into play and out again at once (Escape, Y); the rows of the line on leaving.
async function quitatonce(page, title, line) {
  await waitforscreen(page, /Press any key to continue/, title);
  await page.keyboard.press('Enter');
  await waitforscreen(page, /Push Space bar to start!/, "the level's box");
  await page.keyboard.press('Space');
  await page.keyboard.press('Escape');
  await waitforscreen(page, /Quit \(Y\/N\)\?/, 'the quit question');
  await page.keyboard.press('y');
  return waitforscreen(page, /Press a key to play again/, line);
}

test('a game from the title to the line on leaving, and the best after a reload', async () => {
  const page = await newgame(env, '?mute');
  await waitforscreen(page, /Press any key to continue/, 'the title');
  assert.equal(await page.title(), 'Tavoline');
  await page.keyboard.press('Enter');
  await waitforscreen(page, /Push Space bar to start!/, "the level's box");
  await page.keyboard.press('Space');
  await waitforscreen(page, (text) => !/Push Space bar/.test(text), 'play');
  const first = await heading(page);
  const want = first === 'left' || first === 'right' ? 'up' : 'left';
  await page.keyboard.press(KEYS[want]);
  let now = first;
  for (let i = 0; i < 10 && now !== want; ++i) now = await heading(page);
  assert.equal(now, want, `the arrow turned Diroz ${want} from ${first}`);
  const low = await eatadigit(page);
  const points = score(await screen(page));
  assert.ok(points > low);
  assert.match(await page.title(), new RegExp(`^Tavoline: level 1, Diroz ${points}$`));

  // The worm moves on after its digit; on a loaded machine it may reach a wall before the P is
  // read, and the box of its death takes only Space: go on from it and pause again.
  for (let tries = 0; ; ++tries) {
    await page.keyboard.press('p');
    const boxed = await waitforscreen(page, /Game Paused\.\.\.Push Space!|Diroz dies!/, 'the pause box');
    if (/Game Paused/.test(boxed.join('\n'))) break;
    assert.ok(tries < 3, 'Diroz died before every P');
    await page.keyboard.press('Space');
    await waitforscreen(page, (text) => !/Diroz dies!/.test(text), 'play after the death');
  }
  await page.keyboard.press('Space');
  await waitforscreen(page, (text) => !/Game Paused/.test(text), 'play again');
  // Esc asks to quit; here too Diroz may reach a wall before it is read.
  for (let tries = 0; ; ++tries) {
    await page.keyboard.press('Escape');
    const boxed = await waitforscreen(page, /Quit \(Y\/N\)\?|Diroz dies!/, 'the quit question');
    if (/Quit/.test(boxed.join('\n'))) break;
    assert.ok(tries < 3, 'Diroz died before every Esc');
    await page.keyboard.press('Space');
    await waitforscreen(page, (text) => !/Diroz dies!/.test(text), 'play after the death');
  }
  await page.keyboard.press('y');
  const rows = await waitforscreen(page, /Press a key to play again/, 'the line on leaving');
  const line = rows[0];
  // The score at the end: the digit's, less 1000 for each death on the way out.
  assert.match(line, /^Diroz: level 1, -?\d+ points\. Best so far: level 1, -?\d+ points\.$/);
  const final = Number(line.match(/^Diroz: level 1, (-?\d+) points/)[1]);
  assert.ok(final === points || final <= points - 1000, `the score ${final} after ${points}`);
  const best = Number(line.match(/Best so far: level 1, (-?\d+) points/)[1]);
  assert.ok(best >= final);
  assert.equal(await page.evaluate(() => window.localStorage.getItem('tavoline.best')) !== null, true);

  // A key starts the next game; a reload keeps the best.
  await page.keyboard.press('x');
  await waitforscreen(page, /Press any key to continue/, 'the title again');
  await page.reload();
  const again = await quitatonce(page, 'the title after a reload', 'the second line');
  // The second game scores 0, which is the best if the first ended below it.
  assert.match(again[0], new RegExp(`Best so far: level 1, ${Math.max(best, 0)} points\\.$`));
  assert.deepEqual(page.errors, []);
});

test('a damaged best score is set aside as the program sets its file aside', async () => {
  const page = await newgame(env, '?mute');
  await page.evaluate(() => window.localStorage.setItem('tavoline.best', 'not a best score\n'));
  await page.reload();
  const rows = await quitatonce(page, 'the title', 'the line on leaving');
  assert.match(rows.join('\n'), /damaged/);
  assert.equal(await page.evaluate(() => window.localStorage.getItem('tavoline.best.damaged')),
               'not a best score\n');
  assert.match(await page.evaluate(() => window.localStorage.getItem('tavoline.best')), /\d/);
});

// Into play with two players; the screen's rows then.
async function twoplayers() {
  const page = await newgame(env, '?players=2&mute');
  await waitforscreen(page, /Press any key to continue/, 'the title');
  await page.keyboard.press('Enter');
  const rows = await waitforscreen(page, /Push Space bar to start!/, "the level's box");
  await page.keyboard.press('Space');
  await waitforscreen(page, (text) => !/Push Space bar/.test(text), 'play');
  return { page, rows };
}

test('options in the address: two players, W A S D by their place steer Ruva; a bad value shows the usage', async () => {
  const { page, rows } = await twoplayers();
  assert.match(rows[0], /RUVA.*Level:.*DIROZ/);
  await page.keyboard.press('KeyW');
  await waitforscreen(page, (text) => ruvaup(text.split('\n')), 'Ruva turned up by W', 5000);
  // An AZERTY keyboard: the key at W's place types 'z', and still turns Ruva up.
  const azerty = await twoplayers();
  const cdp = await env.browser.newCDPSession(azerty.page);
  for (const type of ['keyDown', 'keyUp']) {
    await cdp.send('Input.dispatchKeyEvent', { type, code: 'KeyW', key: 'z', text: type === 'keyDown' ? 'z' : undefined,
                                               windowsVirtualKeyCode: 90 });
  }
  await waitforscreen(azerty.page, (text) => ruvaup(text.split('\n')), "Ruva turned up by W's place typing 'z'", 5000);
  assert.deepEqual([...page.errors, ...azerty.page.errors], []);
  await azerty.page.close();
  for (const [query, problem] of [
    ['?players=3', "the number of players is 1 or 2, not '3'"],
    ['?volume=101', "the volume is a whole number from 0 to 100, not '101'"],
    ['?mute&volume=5', "mute does not go with 'volume'"],
    ['?fast', "unknown option 'fast'"],
    ['?players=1&computer', 'the computer steers the second worm'],
  ]) {
    await page.goto(env.url(query));
    const usage = await page.locator('#usage').textContent();
    assert.ok(usage.startsWith(`tavoline: ${problem}`), `${query}: ${usage}`);
    assert.match(usage, /usage: tavoline\.html\?/);
    assert.ok(await page.locator('#stage').isHidden());
  }
});

test('the page plays opened from disk, with its sound', async () => {
  const page = await env.browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(`file://${WEB_BUILD}/tavoline.html`);
  await waitforscreen(page, /Press any key to continue/, 'the title');
  await page.keyboard.press('Enter');
  await waitforscreen(page, /Push Space bar to start!/, "the level's box");
  await page.waitForFunction(() => window.tavoline.audioready() || window.tavoline.soundfault);
  assert.equal(await page.evaluate(() => window.tavoline.soundfault), null);
  assert.deepEqual(errors, []);
});
