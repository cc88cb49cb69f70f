// The intro tune from the page's audio output (what its worklet gives the browser): every note
// and gap within 1 ms of the native renderer's on the native delay clock, and each note's samples
// equal to its samples. Until a gesture the page says that a key starts the sound.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { assertsametune, newgame, open, waitfornotes, waitforscreen } from './harness.mjs';

const TOOL = process.env.TAVOLINE_TUNE_SAMPLES;
test('the intro tune comes out of the page as the native speaker renders it', { skip: !TOOL }, async () => {
  const env = await open({ autoplay: true });
  try {
    const page = await env.browser.newPage();
    await page.goto(env.url());
    await page.waitForFunction(() => window.tavoline && window.tavoline.tapaudio());
    await waitforscreen(page, /Press any key to continue/, 'the title');
    await page.waitForFunction(() => window.tavoline.audiorunning());
    const got = await waitfornotes(page, 10, 'the intro tune');
    const native = new Int16Array(new Uint8Array(execFileSync(TOOL, { maxBuffer: 1 << 24 })).buffer);
    assertsametune(got, native, 10, 'the intro tune');
    assert.deepEqual(page.errors ?? [], []);
  } finally {
    await env.close();
  }
});

// Browsers start a page's sound only after a gesture; headless Chromium may start it at once, so
// the page's context is put back in the state a browser starts it in (suspended) first.
test('until a key starts the sound the page says so', async () => {
  const env = await open();
  try {
    const page = await newgame(env);
    await waitforscreen(page, /Press any key to continue/, 'the title');
    await page.waitForFunction(() => window.tavoline.audioready());
    await page.evaluate(() => window.tavoline.suspendaudio());
    await page.locator('#notice').waitFor({ state: 'visible' });
    assert.equal(await page.evaluate(() => window.tavoline.audiorunning()), false);
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => window.tavoline.audiorunning());
    await page.locator('#notice').waitFor({ state: 'hidden' });
    const muted = await newgame(env, '?mute');
    await waitforscreen(muted, /Press any key to continue/, 'the title, muted');
    assert.ok(await muted.locator('#notice').isHidden());
    assert.equal(await muted.evaluate(() => window.tavoline.audiorunning()), false);
  } finally {
    await env.close();
  }
});
