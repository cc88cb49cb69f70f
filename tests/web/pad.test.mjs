// Pads through the browser's Gamepad API, faked in the page (headless Chromium has none): the
// first pad's A answers the title and the level's box, its d-pad turns Diroz, Start pauses and
// goes on, B asks whether to quit and A says yes; a second pad's d-pad turns Ruva in a game of
// two; a page without a pad never reads the pads.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { heading, newgame, open, ruvaup, waitforscreen } from './harness.mjs';

let env;
before(async () => { env = await open(); });
after(async () => { await env.close(); });

// The fake pads, in the standard layout, and a count of the page's readings of them.
function fakepads() {
  window.fakepads = [];
  window.padreadings = 0;
  Object.defineProperty(Navigator.prototype, 'getGamepads', {
    configurable: true,
    value: () => { window.padreadings += 1; return window.fakepads; },
  });
  window.connectpad = () => {
    const pad = { index: window.fakepads.length, connected: true, mapping: 'standard',
                  axes: [0, 0, 0, 0], buttons: Array.from({ length: 17 }, () => ({ pressed: false, value: 0 })) };
    window.fakepads.push(pad);
    window.dispatchEvent(new Event('gamepadconnected'));
  };
}

const BUTTON = { A: 0, B: 1, Start: 9, Up: 12, Down: 13, Left: 14, Right: 15 };

// Holds a pad's button for a few animation frames, then lets it go for a few more.
async function press(page, pad, name) {
  const frames = () => page.evaluate(() => new Promise((done) => {
    let n = 0;
    const step = () => { if (++n >= 3) done(); else requestAnimationFrame(step); };
    requestAnimationFrame(step);
  }));
  await page.evaluate(([p, b]) => { window.fakepads[p].buttons[b].pressed = true; }, [pad, BUTTON[name]]);
  await frames();
  await page.evaluate(([p, b]) => { window.fakepads[p].buttons[b].pressed = false; }, [pad, BUTTON[name]]);
  await frames();
}

async function padgame(query, pads) {
  const page = await env.browser.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  await page.addInitScript(fakepads);
  await page.goto(env.url(query));
  for (let i = 0; i < pads; ++i) await page.evaluate(() => window.connectpad());
  await waitforscreen(page, /Press any key to continue/, 'the title');
  await press(page, 0, 'A');
  await waitforscreen(page, /Push Space bar to start!/, "the level's box");
  await press(page, 0, 'A');
  await waitforscreen(page, (text) => !/Push Space bar/.test(text), 'play');
  return page;
}

test("a pad plays: A, the d-pad, Start's pause, B's quit box answered by A", async () => {
  const page = await padgame('?mute', 1);
  const first = await heading(page);
  const want = first === 'left' || first === 'right' ? 'Up' : 'Left';
  await press(page, 0, want);
  let now = first;
  for (let i = 0; i < 10 && now !== want.toLowerCase(); ++i) now = await heading(page);
  assert.equal(now, want.toLowerCase(), `the d-pad turned Diroz ${want} from ${first}`);
  // Start pauses; on a loaded machine Diroz may reach a wall first, and A answers its box.
  for (let tries = 0; ; ++tries) {
    await press(page, 0, 'Start');
    const boxed = await waitforscreen(page, /Game Paused\.\.\.Push Space!|Diroz dies!/, 'the pause box');
    if (/Game Paused/.test(boxed.join('\n'))) break;
    assert.ok(tries < 3, 'Diroz died before every Start');
    await press(page, 0, 'A');
    await waitforscreen(page, (text) => !/Diroz dies!/.test(text), 'play after the death');
  }
  await press(page, 0, 'Start');
  await waitforscreen(page, (text) => !/Game Paused/.test(text), 'play after the pause');
  // B asks to quit; here too Diroz may reach a wall before B is read.
  for (let tries = 0; ; ++tries) {
    await press(page, 0, 'B');
    const boxed = await waitforscreen(page, /Quit \(Y\/N\)\?|Diroz dies!/, 'the quit box');
    if (/Quit/.test(boxed.join('\n'))) break;
    assert.ok(tries < 3, 'Diroz died before every B');
    await press(page, 0, 'A');
    await waitforscreen(page, (text) => !/Diroz dies!/.test(text), 'play after the death');
  }
  await press(page, 0, 'A');
  await waitforscreen(page, /Press a key to play again/, 'the line on leaving');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("a second pad steers Ruva in a game of two; no pad, no reading of the pads", async () => {
  const page = await padgame('?players=2&mute', 2);
  await press(page, 1, 'Up');
  await waitforscreen(page, (text) => ruvaup(text.split('\n')), "Ruva turned up by the second pad", 5000);
  assert.deepEqual(page.errors, []);
  await page.close();

  const plain = await env.browser.newPage();
  await plain.addInitScript(fakepads);
  await plain.goto(env.url('?mute'));
  await waitforscreen(plain, /Press any key to continue/, 'the title');
  await plain.keyboard.press('Enter');
  await waitforscreen(plain, /Push Space bar to start!/, "the level's box");
  assert.equal(await plain.evaluate(() => window.padreadings), 0);
  await plain.close();
});
