// The canvas at scale 1 (a 720x540 page) is the window's picture of the same cells, pixel for
// pixel: the window's code, compiled for the browser, with the font built into the page, against
// the same code natively with the font the window reads from console-data.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { newgame, open, waitforscreen } from './harness.mjs';

const TOOL = process.env.TAVOLINE_WINDOW_PICTURE;

// The canvas and the cells it shows, taken at one moment.
async function snapshot(page) {
  return page.evaluate(() => {
    window.tavoline.flush();
    const canvas = document.getElementById('canvas');
    const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    const at = Module._tavoline_drawn();
    const cells = Array.from(HEAPU8.subarray(at, at + 4000), (b) => b.toString(16).padStart(2, '0'));
    const [cursorcell, texton] = HEAP32.subarray((at + 4000) >> 2, (at + 4008) >> 2);
    let binary = '';
    for (let i = 0; i < pixels.length; i += 32768) {
      binary += String.fromCharCode.apply(null, pixels.subarray(i, i + 32768));
    }
    return { width: canvas.width, height: canvas.height, pixels: btoa(binary),
             cells: cells.join(''), cursorcell, texton };
  }).then((shot) => ({ ...shot, pixels: Buffer.from(shot.pixels, 'base64') }));
}

function windowpicture(shot) {
  const cursor = shot.cursorcell >= 0
    ? `${(shot.cursorcell % 80) + 1} ${Math.floor(shot.cursorcell / 80) + 1} 1 1`
    : '1 1 0 1';
  return execFileSync(TOOL, [String(shot.width), String(shot.height)],
                      { input: `${shot.cells}\n${cursor} ${shot.texton}\n`, maxBuffer: 1 << 24 });
}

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

test('the canvas at scale 1 is the window\'s picture of the same cells', { skip: !TOOL }, async () => {
  const env = await open();
  try {
    const page = await newgame(env, '?mute');
    await waitforscreen(page, /Press any key to continue/, 'the title');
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
    await page.setViewportSize({ width: 1440, height: 1080 });
    await page.waitForTimeout(300);
    const twice = await snapshot(page);
    assert.equal(twice.width, 1440);
    compare(twice, windowpicture(twice), "the level's box at twice the size");
  } finally {
    await env.close();
  }
});
