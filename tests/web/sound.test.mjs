// The intro tune from the page's audio output (what its worklet gives the browser): every note
// and gap within 1 ms of the native renderer's on the native delay clock, each note's samples
// equal to its samples, and at volume 100 at the speaker's own level. Until a gesture the page
// says that a key starts the sound.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { assertsametune, newgame, open, waitfornotes, waitforscreen } from './harness.mjs';

const TOOL = process.env.TAVOLINE_TUNE_SAMPLES;
// The speaker's level at full volume: a quarter of full scale (FULL_VOLUME_AMPLITUDE in
// pc/speaker.cpp and web/speaker.cpp), of 16-bit samples.
const FULL_VOLUME_LEVEL = Math.round(0.25 * 32767);

// The loudest sample, and the level most of the tune's samples are at (a square wave's).
function levels(samples) {
  const counts = new Map();
  let peak = 0;
  for (const v of samples) {
    const a = Math.abs(v);
    peak = Math.max(peak, a);
    if (a !== 0) counts.set(a, (counts.get(a) ?? 0) + 1);
  }
  const most = [...counts].reduce((m, c) => (c[1] > m[1] ? c : m), [0, 0])[0];
  return { peak, most };
}

test('the intro tune comes out of the page as the native speaker renders it', { skip: !TOOL }, async () => {
  const env = await open({ autoplay: true });
  try {
    // Heard again (a new page) when some of it came too late to be played: the machine's load.
    let page;
    let got;
    for (let tries = 1; ; ++tries) {
      page = await env.browser.newPage();
      // The tap from the page's first moment, before the tune can start: a page slow to load
      // would otherwise miss the start of its first note.
      await page.addInitScript(() => {
        Object.defineProperty(window, 'tavoline', {
          configurable: true,
          get() { return this.tavolineapi; },
          set(api) { this.tavolineapi = api; api.tapaudio(); },
        });
      });
      await page.goto(env.url('?volume=100'));
      await waitforscreen(page, /Press any key to continue/, 'the title');
      await page.waitForFunction(() => window.tavoline.audiorunning());
      got = await waitfornotes(page, 10, 'the intro tune', { orlost: tries < 3 });
      if (got !== null) break;
      await page.close();
    }
    const native = new Int16Array(new Uint8Array(execFileSync(TOOL, { maxBuffer: 1 << 24 })).buffer);
    assertsametune(got, native, 10, 'the intro tune');
    assert.deepEqual(levels(got), { peak: FULL_VOLUME_LEVEL, most: FULL_VOLUME_LEVEL },
                     "the tune at volume 100 at the speaker's full level");
    assert.deepEqual(page.errors ?? [], []);
  } finally {
    await env.close();
  }
});

// Browsers start a page's sound only after a gesture: the page makes its audio context at the
// first one (so the browser warns of none made too soon), and says until then that a key starts
// the sound.
test('until a key starts the sound the page says so, and makes its sound then', async () => {
  const env = await open();
  try {
    const page = await newgame(env);
    const warnings = [];
    page.on('console', (m) => { if (m.type() === 'warning' || m.type() === 'error') warnings.push(m.text()); });
    await waitforscreen(page, /Press any key to continue/, 'the title');
    await page.locator('#notice').waitFor({ state: 'visible' });
    assert.equal(await page.evaluate(() => window.tavoline.audiomade()), false);
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => window.tavoline.audiorunning());
    await page.locator('#notice').waitFor({ state: 'hidden' });
    assert.deepEqual(warnings, []);
    const muted = await newgame(env, '?mute');
    await waitforscreen(muted, /Press any key to continue/, 'the title, muted');
    assert.ok(await muted.locator('#notice').isHidden());
    await muted.keyboard.press('Enter');
    await waitforscreen(muted, /Push Space bar to start!/, "the level's box, muted");
    assert.equal(await muted.evaluate(() => window.tavoline.audiomade()), false);
  } finally {
    await env.close();
  }
});
