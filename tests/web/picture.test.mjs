// The canvas at scale 1 (a 900x540 page: 720x540 beside the page's controls) is the window's
// picture of the same cells, pixel for pixel: the window's code, compiled for the browser, with the font built into the page, against
// the same code natively with the font the window reads from console-data.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { WINDOW_PICTURE, newgame, open, snapshot, waitforscreen, windowpicture } from './harness.mjs';

function compare(shot, expected, what) {
  assert.equal(expected.length, shot.pixels.length, `${what}: the picture's size`);
  if (expected.equals(shot.pixels)) return;
  let differ = 0;
  let first = -1;
  for (let i = 0; i < expected.length; ++i) {
    if (expected[i] !== shot.pixels[i]) {
      differ += 1;
      if (first < 0) first = i;
    }
  }
  const where = first < 0 ? '' : ` first at x ${(first / 4) % shot.width}, y ${Math.floor(first / 4 / shot.width)}`;
  assert.equal(differ, 0, `${what}: ${differ} bytes differ${where}`);
}

test('the canvas at scale 1 is the window\'s picture of the same cells', { skip: !WINDOW_PICTURE }, async () => {
  const env = await open();
  try {
    const page = await newgame(env, '?mute');
    await page.setViewportSize({ width: 900, height: 540 });
    await waitforscreen(page, /Press any key to continue/, 'the title');
    await page.waitForFunction(() => document.getElementById('canvas').width === 720);
    const title = await snapshot(page);
    assert.equal(title.width, 720);
    assert.equal(title.height, 540);
    compare(title, windowpicture(title), 'the title');
    await page.keyboard.press('Enter');
    await waitforscreen(page, /Push Space bar to start!/, "the level's box");
    await page.waitForTimeout(100);
    const box = await snapshot(page);
    compare(box, windowpicture(box), "the level's box");
    // A larger page: the window's scaling of the same picture (here a whole multiple of it).
    await page.setViewportSize({ width: 1620, height: 1080 });
    await page.waitForFunction(() => document.getElementById('canvas').width === 1440);
    await page.waitForTimeout(300);
    const twice = await snapshot(page);
    assert.equal(twice.width, 1440);
    compare(twice, windowpicture(twice), "the level's box at twice the size");
  } finally {
    await env.close();
  }
});
