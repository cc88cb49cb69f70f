// A phone held upright and sideways (390x844 and 844x390 at 3 device pixels a CSS pixel, with
// touch): a game from the title through play and the quit box to the line on leaving by taps
// alone; the picture as wide as the screen upright and as high sideways, with nothing over it.
// The host's own page, opened without a code, answered by taps and a code typed into its field:
// a wrong code is asked for again, the right one joins, the host's questions are said to be the
// host's, and the guest's leave box is answered by a tap.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { open, waitforscreen } from './harness.mjs';
import { starthost } from './nativehost.mjs';

let env;
before(async () => { env = await open(); });
after(async () => { await env.close(); });

async function phone(viewport) {
  const context = await env.browser.browser().newContext({
    viewport, deviceScaleFactor: 3, hasTouch: true, isMobile: true,
  });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.errors = errors;
  return { context, page };
}

// The canvas's place in CSS pixels and its size in device pixels, and every visible control
// or line of the page that overlaps it, or that a point of the picture reaches instead of it.
async function picture(page) {
  return page.evaluate(() => {
    const canvas = document.getElementById('canvas');
    const c = canvas.getBoundingClientRect();
    const over = [];
    for (const e of document.querySelectorAll('#stage *, #licence')) {
      if (e.contains(canvas) || e.getClientRects().length === 0) continue;
      const r = e.getBoundingClientRect();
      const w = Math.min(r.right, c.right) - Math.max(r.left, c.left);
      const h = Math.min(r.bottom, c.bottom) - Math.max(r.top, c.top);
      if (w > 0.5 && h > 0.5) over.push(e.id || e.tagName);
    }
    for (let i = 0; i <= 10; ++i) {
      for (let j = 0; j <= 10; ++j) {
        const x = c.left + 1 + ((c.width - 2) * i) / 10;
        const y = c.top + 1 + ((c.height - 2) * j) / 10;
        const hit = document.elementFromPoint(x, y);
        if (hit !== canvas) over.push(`${hit && (hit.id || hit.tagName)} at ${x},${y}`);
      }
    }
    return { x: c.left, y: c.top, width: c.width, height: c.height, pixels: [canvas.width, canvas.height], over };
  });
}

// Waits until the program has drawn the canvas at the size the page gave it.
async function drawnat(page, width, height) {
  await page.waitForFunction(([w, h]) => {
    const canvas = document.getElementById('canvas');
    return canvas.width === w && canvas.height === h;
  }, [width, height]);
}

for (const [name, viewport, spans] of [
  ['upright', { width: 390, height: 844 }, 'width'],
  ['sideways', { width: 844, height: 390 }, 'height'],
]) {
  test(`a phone held ${name}: a game by taps alone, the picture across its ${spans}`, async () => {
    const { context, page } = await phone(viewport);
    try {
      await page.goto(env.url('?mute'));
      await waitforscreen(page, /Press any key to continue/, 'the title');
      const shown = await picture(page);
      if (spans === 'width') {
        assert.equal(shown.x, 0);
        assert.equal(shown.width, viewport.width);
        assert.deepEqual(shown.pixels, [1170, 877]);
      } else {
        assert.equal(shown.y, 0);
        assert.equal(shown.height, viewport.height);
        assert.deepEqual(shown.pixels, [1560, 1170]);
      }
      await drawnat(page, ...shown.pixels);
      assert.deepEqual(shown.over, [], 'nothing lies over the picture');
      // No key from here on: every answer is a tap.
      await page.tap('#space');
      await waitforscreen(page, /Push Space bar to start!/, "the level's box");
      assert.deepEqual((await picture(page)).over, [], "nothing over the picture at the level's box");
      await page.tap('#space');
      await waitforscreen(page, (text) => !/Push Space bar/.test(text), 'play');
      assert.ok(await page.locator('#space').isHidden(), 'no answer shown in play');
      await page.tap('#escape');
      await waitforscreen(page, /Quit \(Y\/N\)\?/, 'the quit box');
      assert.ok(await page.locator('#yes').isVisible());
      assert.ok(await page.locator('#no').isVisible());
      assert.deepEqual((await picture(page)).over, [], 'nothing over the picture at the quit box');
      // N goes back to play; Esc and a tap on Y leave.
      await page.tap('#no');
      await waitforscreen(page, (text) => !/Quit \(Y\/N\)\?/.test(text), 'play after N');
      await page.tap('#escape');
      await waitforscreen(page, /Quit \(Y\/N\)\?/, 'the quit box again');
      await page.tap('#yes');
      await waitforscreen(page, /Press a key to play again/, 'the line on leaving');
      await page.tap('#space');
      await waitforscreen(page, /Press any key to continue/, 'the title again');
      assert.deepEqual(page.errors, []);
    } finally {
      await context.close();
    }
  });
}

test("the host's page without a code: join by a tap, the code typed into a field", { timeout: 120000 }, async () => {
  const host = await starthost('--mute');
  const { context, page } = await phone({ width: 390, height: 844 });
  try {
    const title = await host.waitforpane((t) => /--join .* --code [0-9A-Z]{5}-[0-9A-Z]{5}/.test(t), "the host's title");
    const { join } = host.codes(title);
    await page.goto(`http://127.0.0.1:${host.port}/`);
    await waitforscreen(page, /Join the game \(J\), or watch it \(W\)\?/, 'the question of the role');
    assert.ok(await page.locator('#watch').isVisible());
    await page.tap('#join');
    await waitforscreen(page, /The join code:/, 'the question of the code');
    // A code that is none is refused as a typed one is, and asked for again.
    await page.tap('#code');
    await page.locator('#code').fill('not-a-code');
    await page.tap('#codeok');
    await waitforscreen(page, /That is not a code[^]*Join the game/, 'the wrong code refused, the role asked again');
    await page.tap('#join');
    await waitforscreen(page, /The join code:/, 'the question of the code again');
    // Every letter a code may have, W A S D among them (Ruva's, taken by their places).
    await page.locator('#code').fill(join.toLowerCase());
    await page.locator('#code').press('Enter');
    await waitforscreen(page, /Press any key to continue/, "the host's title on the guest");
    // The host's title waits for the host's key, and the guest's page says so.
    await page.locator('#status').waitFor({ state: 'visible' });
    assert.match(await page.locator('#status').textContent(), /host/);
    assert.ok(await page.locator('#space').isHidden());
    await page.tap('#escape');
    await waitforscreen(page, /Leave \(Y\/N\)\?/, "the guest's leave box");
    assert.ok(await page.locator('#status').isHidden());
    await page.tap('#yes');
    await waitforscreen(page, /tavoline: left the game/, "the guest's line");
    assert.deepEqual(page.errors, []);
  } finally {
    await context.close();
    host.close();
  }
});
