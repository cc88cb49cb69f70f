// The page says what is going on: a browser without WebAssembly or without DecompressionStream
// gets one line saying what it lacks; no request for a favicon; the live region announces the
// status line, a box's question and the line on leaving, never the board's block symbols, while
// the screen's text stays readable (not live); a recorded game's end screen offers its download
// beside the picture; a damaged best is named as the browser's storage and kept whole.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { newgame, open, waitforscreen } from './harness.mjs';

let env;
before(async () => { env = await open(); });
after(async () => { await env.close(); });

test('a browser without WebAssembly or DecompressionStream is told so in a line', async () => {
  for (const [name, lacks] of [['WebAssembly', /WebAssembly/], ['DecompressionStream', /DecompressionStream/]]) {
    const page = await env.browser.newPage();
    await page.addInitScript((n) => { delete window[n]; }, name);
    await page.goto(env.url('?mute'));
    await page.locator('#lacks').waitFor({ state: 'visible' });
    assert.match(await page.locator('#lacks').textContent(), lacks);
    assert.ok(await page.locator('#stage').isHidden());
    await page.close();
  }
});

test('the live region says what matters; no favicon request; the recording offered at the end', async () => {
  const page = await env.browser.newPage();
  const asked = [];
  page.on('request', (r) => asked.push(new URL(r.url()).pathname));
  await page.addInitScript(() => {
    window.announced = [];
    new MutationObserver(() => {
      const said = document.getElementById('said');
      if (said) window.announced.push(said.textContent);
    }).observe(document, { subtree: true, childList: true, characterData: true });
  });
  await page.goto(env.url('?mute&record'));
  await waitforscreen(page, /Press any key to continue/, 'the title');
  assert.equal(await page.locator('#screen').getAttribute('aria-live'), null);
  await page.keyboard.press('Enter');
  await waitforscreen(page, /Push Space bar to start!/, "the level's box");
  await page.keyboard.press('Space');
  await waitforscreen(page, (text) => !/Push Space bar/.test(text), 'play');
  await page.waitForTimeout(3000);
  await page.keyboard.press('Escape');
  await waitforscreen(page, /Quit \(Y\/N\)\?/, 'the quit box');
  await page.keyboard.press('y');
  const rows = await waitforscreen(page, /Press a key to play again/, 'the line on leaving');
  const announced = await page.evaluate(() => window.announced.filter((t, i, a) => t !== '' && t !== a[i - 1]));
  assert.ok(announced.every((t) => !/[▀▄█]/.test(t)), `no block symbols announced: ${announced.join(' | ')}`);
  assert.ok(announced.length <= 8, `a few announcements, not every move's: ${announced.join(' | ')}`);
  assert.ok(announced.some((t) => /Push Space bar to start!/.test(t)), "the level's box announced");
  assert.ok(announced.some((t) => /Quit \(Y\/N\)\?/.test(t)), 'the quit box announced');
  assert.ok(announced.some((t) => /Diroz: level 1/.test(t)), 'the line on leaving announced');
  assert.ok(!asked.includes('/favicon.ico'), 'no favicon fetched');
  assert.match(rows.join('\n'), /Download the recording/);
  assert.ok(await page.locator('#download').isVisible(), 'the download shown beside the picture');
  await page.close();
});

test('a damaged best is told of as the browser\'s storage, and kept whole past a NUL', async () => {
  const page = await newgame(env, '?mute');
  await page.evaluate(() => window.localStorage.setItem('tavoline.best', 'not a\0best score\n'));
  await page.reload();
  await waitforscreen(page, /Press any key to continue/, 'the title');
  await page.keyboard.press('Enter');
  await waitforscreen(page, /Push Space bar to start!/, "the level's box");
  await page.keyboard.press('Space');
  await page.keyboard.press('Escape');
  await waitforscreen(page, /Quit \(Y\/N\)\?/, 'the quit box');
  await page.keyboard.press('y');
  const rows = await waitforscreen(page, /Press a key to play again/, 'the line on leaving');
  const text = rows.join('\n');
  assert.match(text, /browser's storage/);
  assert.doesNotMatch(text, /web_user|\.local/);
  assert.equal(await page.evaluate(() => window.localStorage.getItem('tavoline.best.damaged')), 'not a\0best score\n');
  assert.deepEqual(page.errors, []);
});
