// The intro tune from the page's audio output (what its worklet gives the browser): every note
// and gap within 1 ms of the native renderer's on the native delay clock, and each note's samples
// equal to its samples. Until a gesture the page says that a key starts the sound.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { newgame, open, waitforscreen } from './harness.mjs';

const TOOL = process.env.TAVOLINE_TUNE_SAMPLES;
const RATE = 48000;
const MS = RATE / 1000;

// The runs of sound, apart where 2 ms or more of silence lie between them.
function notes(samples) {
  const found = [];
  let i = 0;
  while (i < samples.length) {
    while (i < samples.length && samples[i] === 0) ++i;
    if (i >= samples.length) break;
    const start = i;
    let last = i;
    while (i < samples.length && i - last < 2 * MS) {
      if (samples[i] !== 0) last = i;
      ++i;
    }
    found.push({ start, end: last + 1 });
  }
  return found;
}

test('the intro tune comes out of the page as the native speaker renders it', { skip: !TOOL }, async () => {
  const env = await open({ autoplay: true });
  try {
    const page = await env.browser.newPage();
    await page.goto(env.url());
    await page.waitForFunction(() => window.tavoline && window.tavoline.tapaudio());
    await waitforscreen(page, /Press any key to continue/, 'the title');
    await page.waitForFunction(() => window.tavoline.audiorunning());
    await page.waitForTimeout(3500); // the tune is about 1.5 s long
    // The output block by block, each at its frame of the audio clock.
    const floats = await page.evaluate(() => {
      const blocks = window.tavoline.tapped();
      const first = blocks[0].at;
      const out = [];
      for (const b of blocks) b.samples.forEach((v, i) => { out[b.at - first + i] = Math.round(v * 32768); });
      return Array.from(out, (v) => v ?? 0);
    });
    const got = Int16Array.from(floats);
    const native = new Int16Array(new Uint8Array(execFileSync(TOOL, { maxBuffer: 1 << 24 })).buffer);
    const heard = notes(got);
    const expected = notes(native);
    if (process.env.TAVOLINE_DEBUG) {
      console.log(heard.map((n) => [(n.start - heard[0].start) / MS, (n.end - n.start) / MS]));
      console.log(expected.map((n) => [(n.start - expected[0].start) / MS, (n.end - n.start) / MS]));
    }
    assert.equal(expected.length, 10, 'the intro tune has ten notes');
    assert.equal(heard.length, expected.length, 'the notes heard from the page');
    for (let k = 0; k < expected.length; ++k) {
      const at = (n) => (n[k].start - n[0].start) / MS;
      assert.ok(Math.abs(at(heard) - at(expected)) <= 1, `note ${k} starts at ${at(heard)} ms, not ${at(expected)} ms`);
      const length = (n) => (n[k].end - n[k].start) / MS;
      assert.ok(Math.abs(length(heard) - length(expected)) <= 1, `note ${k} lasts ${length(heard)} ms, not ${length(expected)} ms`);
      if (k > 0) {
        const gap = (n) => (n[k].start - n[k - 1].end) / MS;
        assert.ok(Math.abs(gap(heard) - gap(expected)) <= 1, `the gap before note ${k}`);
      }
      // The note's samples up to the last millisecond, where the two may end a sample apart.
      const n = Math.min(heard[k].end - heard[k].start, expected[k].end - expected[k].start) - MS;
      let differ = 0;
      for (let i = 0; i < n; ++i) {
        if (got[heard[k].start + i] !== native[expected[k].start + i]) differ += 1;
      }
      assert.equal(differ, 0, `note ${k}: ${differ} of ${n} samples differ from the native renderer's`);
    }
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
