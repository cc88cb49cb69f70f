// A hidden page holds the game as Ctrl+Z holds the program, and it comes back paused; a swipe on
// a touch screen steers Diroz and a tap is Space.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { heading, newgame, open, screen, sethidden, swipe, waitforscreen } from './harness.mjs';

let env;
before(async () => { env = await open(); });
after(async () => { await env.close(); });

async function play(page) {
  await waitforscreen(page, /Press any key to continue/, 'the title');
  await page.keyboard.press('Enter');
  await waitforscreen(page, /Push Space bar to start!/, "the level's box");
  await page.keyboard.press('Space');
  await waitforscreen(page, (text) => !/Push Space bar/.test(text), 'play');
}

test('a hidden page holds the game, which comes back paused', async () => {
  const page = await newgame(env, '?mute');
  await play(page);
  await page.waitForTimeout(300);
  await sethidden(page, true);
  await page.waitForTimeout(200); // the move under way ends
  const held = (await screen(page)).join('\n');
  await page.waitForTimeout(1500); // some 15 moves
  assert.equal((await screen(page)).join('\n'), held, 'nothing moved while hidden');
  await sethidden(page, false);
  await waitforscreen(page, /Game Paused\.\.\.Push Space!/, 'the pause box on coming back');
  await page.keyboard.press('Space');
  await waitforscreen(page, (text) => !/Game Paused/.test(text), 'play again');
  const before = (await screen(page)).join('\n');
  await page.waitForTimeout(400);
  assert.notEqual((await screen(page)).join('\n'), before, 'the worm moves again');
  assert.deepEqual(page.errors, []);
});

test('on a touch screen a tap is Space and a swipe steers Diroz', async () => {
  const context = await env.browser.browser().newContext({ hasTouch: true, isMobile: true,
                                                          viewport: { width: 640, height: 360 } });
  try {
    const page = await context.newPage();
    await page.goto(env.url('?mute'));
    const cdp = await context.newCDPSession(page);
    await waitforscreen(page, /Press any key to continue/, 'the title');
    assert.ok(await page.locator('#pause').isVisible(), 'the P button beside the board');
    assert.ok(await page.locator('#escape').isVisible(), 'the Esc button beside the board');
    await page.tap('#canvas');
    await waitforscreen(page, /Push Space bar to start!/, "the level's box");
    await page.tap('#canvas');
    await waitforscreen(page, (text) => !/Push Space bar/.test(text), 'play');
    await page.tap('#pause');
    await waitforscreen(page, /Game Paused\.\.\.Push Space!/, 'the pause box from the P button');
    await page.tap('#canvas');
    await waitforscreen(page, (text) => !/Game Paused/.test(text), 'play again');
    // Each way in turn, each across the way Diroz goes: a swipe steers it the way it points.
    const first = await heading(page);
    const back = { up: 'down', down: 'up', left: 'right', right: 'left' };
    const turns = first === 'left' || first === 'right' ? ['up', back[first], 'down', first]
      : ['left', back[first], 'right', first];
    const toward = { up: [0, -80], down: [0, 80], left: [-80, 0], right: [80, 0] };
    let now = first;
    for (const want of turns) {
      const before = now;
      await swipe(cdp, [300, 200], [300 + toward[want][0], 200 + toward[want][1]]);
      for (let i = 0; i < 10 && now === before; ++i) now = await heading(page);
      assert.equal(now, want, `a swipe ${want} turned Diroz ${now} from ${before}`);
    }
  } finally {
    await context.close();
  }
});
