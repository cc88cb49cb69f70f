// What the browser tests share: Debian's Chromium, headless, driven by playwright-core; the
// page served from the browser build's folder on loopback; the screen read from the page's
// text (the live region that screen readers announce), never from the program's memory.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';
import { serve } from '../../tools/serve.mjs';

export const WEB_BUILD = process.env.TAVOLINE_WEB_BUILD;
if (!WEB_BUILD) throw new Error('TAVOLINE_WEB_BUILD (the browser build folder) is not set');

// Chromium as the system has it: TAVOLINE_CHROMIUM, else the first on PATH.
function findchromium() {
  if (process.env.TAVOLINE_CHROMIUM) return process.env.TAVOLINE_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
    } catch { /* the next */ }
  }
  throw new Error('no chromium on PATH (tools/setup-deps.sh test installs it)');
}

// A browser and a server for one test file; `close` ends both, whatever happened.
// `autoplay`: sound starts without a gesture (for a test that hears the page from its start).
export async function open({ autoplay = false } = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'tavoline-chromium-'));
  const { server, port } = await serve(WEB_BUILD);
  const browser = await chromium.launchPersistentContext(profile, {
    executablePath: findchromium(),
    headless: true,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync',
           // The tests' pages run side by side, each as if in front.
           '--disable-background-timer-throttling', '--disable-renderer-backgrounding',
           '--disable-backgrounding-occluded-windows',
           ...(autoplay ? ['--autoplay-policy=no-user-gesture-required'] : [])],
    viewport: { width: 720, height: 540 },
    // Playwright lets sound start without a gesture; unless asked, the page's sound waits for
    // one, as in a browser of the desktop.
    ignoreDefaultArgs: autoplay ? undefined : ['--autoplay-policy=no-user-gesture-required'],
  });
  return {
    browser,
    url: (query = '') => `http://127.0.0.1:${port}/tavoline.html${query}`,
    async close() {
      await browser.close().catch(() => {});
      server.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// The screen's 25 rows as the page's live region has them.
export async function screen(page) {
  return page.evaluate(() =>
    Array.from(document.getElementById('screen').children, (row) => row.textContent));
}

// Waits until `test` (of the screen's rows joined by newlines) holds; the rows then. Fails
// with the last screen seen.
export async function waitforscreen(page, test, what, timeout = 20000) {
  const end = Date.now() + timeout;
  let rows = [];
  for (;;) {
    rows = await screen(page);
    const text = rows.join('\n');
    if (typeof test === 'function' ? test(text, rows) : test.test(text)) return rows;
    if (Date.now() > end) {
      throw new Error(`timed out waiting for ${what}; the screen:\n${text}`);
    }
    await page.waitForTimeout(20);
  }
}

// A blank page with the headless game (tavoline_corpuscheck.js) loaded and its runtime ready:
// Module.ccall('summarizerecording', ...) then plays a recording to its summary.
export async function corpuscheck(env) {
  const page = await env.browser.newPage();
  await page.goto('about:blank');
  await page.evaluate(() => {
    window.Module = { onRuntimeInitialized: () => { window.corpuscheckready = true; } };
  });
  await page.addScriptTag({ path: join(WEB_BUILD, 'tavoline_corpuscheck.js') });
  await page.waitForFunction(() => window.corpuscheckready === true);
  return page;
}

// A page with the game; errors on the page fail the test.
export async function newgame(env, query = '') {
  const page = await env.browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.errors = errors;
  await page.goto(env.url(query));
  return page;
}

// The board's half-cells that are filled (the worms on an empty level): rows 2 to 25 of the
// screen, two half-cells a row, inside the walls.
export function filled(rows) {
  const cells = new Set();
  for (let row = 2; row < 24; ++row) {
    const line = rows[row] || '';
    for (let col = 1; col < 79; ++col) {
      const c = line[col] || ' ';
      const top = c === '▀' || c === '█';
      const bottom = c === '▄' || c === '█';
      if (top) cells.add(`${col},${2 * row}`);
      if (bottom) cells.add(`${col},${2 * row + 1}`);
    }
  }
  return cells;
}

// The digit on the board: its column and its row's upper half-cell; null when none is shown.
export function digit(rows) {
  for (let row = 2; row < 24; ++row) {
    const col = (rows[row] || '').slice(1, 79).search(/[1-9]/);
    if (col >= 0) return { x: col + 1, y: 2 * row, value: Number(rows[row][col + 1]) };
  }
  return null;
}

// Ruva (which sets off to the left along row 12) going up from its row, left of the middle:
// blocks in the rows above the boxes' place.
export function ruvaup(rows) {
  for (let r = 2; r < 10; ++r) {
    if (/[▀▄█]/.test((rows[r] || '').slice(1, 40))) return true;
  }
  return false;
}

// Diroz's score on the status line (its last figure).
export function score(rows) {
  const figures = (rows[0] || '').trim().split(/\s+/);
  return Number(figures[figures.length - 1]);
}

// The direction of the worm's last moves, from the half-cells that became filled.
export async function heading(page) {
  let before = filled(await screen(page));
  const heads = [];
  const end = Date.now() + 10000;
  while (heads.length < 3) {
    if (Date.now() > end) {
      throw new Error(`Diroz does not move; the screen:\n${(await screen(page)).join('\n')}`);
    }
    await page.waitForTimeout(15);
    const now = filled(await screen(page));
    const fresh = [...now].filter((cell) => !before.has(cell));
    before = now;
    if (fresh.length > 0) heads.push(fresh[fresh.length - 1].split(',').map(Number));
  }
  const [a, b] = heads.slice(-2);
  return b[0] > a[0] ? 'right' : b[0] < a[0] ? 'left' : b[1] > a[1] ? 'down' : 'up';
}


// The page's sound as its worklet gave it out since `tavoline.tapaudio()`: block by block, each
// at its frame of the audio clock, as 16-bit samples.
export async function tappedsamples(page) {
  const values = await page.evaluate(() => {
    const blocks = window.tavoline.tapped();
    if (blocks.length === 0) return [];
    const first = blocks[0].at;
    const out = [];
    for (const b of blocks) b.samples.forEach((v, i) => { out[b.at - first + i] = Math.round(v * 32768); });
    return Array.from(out, (v) => v ?? 0);
  });
  return Int16Array.from(values);
}

const RATE = 48000; // the native speaker's rate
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

// The frames of the page's sound since the tap began that came too late to be played, or that
// the stream skipped to catch up with the clock: a machine too loaded to make the sound ahead of
// its time, not a fault of the page's.
export async function lostframes(page) {
  return page.evaluate(() => {
    const blocks = window.tavoline.tapped();
    const late = blocks.length === 0 ? 0 : blocks[blocks.length - 1].lost - blocks[0].lost;
    return late + window.tavoline.caughtup();
  });
}

// Waits until the page's tapped output holds `count` whole notes (the last followed by the
// silence that ends a note), however slowly a loaded machine plays them; their samples then.
// With `orlost`, null as soon as some of the sound came too late to be played.
export async function waitfornotes(page, count, what, { timeout = 20000, orlost = false } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    if (orlost && (await lostframes(page)) > 0) return null;
    const got = await tappedsamples(page);
    const heard = notes(got);
    if (heard.length >= count && got.length - heard[count - 1].end >= 2 * MS) return got;
    assert.ok(Date.now() < end, `${what}: ${heard.length} of its ${count} notes heard in ${timeout} ms`);
    await page.waitForTimeout(100);
  }
}

// The notes heard are the native renderer's `count` notes (with `more`, the first `count` heard,
// other sounds may follow): each start, length and gap within 1 ms, and each note's samples equal
// up to its last millisecond (where the two may end a sample apart).
export function assertsametune(got, native, count, what, { more = false } = {}) {
  const heard = more ? notes(got).slice(0, count) : notes(got);
  const expected = notes(native);
  if (process.env.TAVOLINE_DEBUG) {
    console.log(heard.map((n) => [(n.start - heard[0].start) / MS, (n.end - n.start) / MS]));
    console.log(expected.map((n) => [(n.start - expected[0].start) / MS, (n.end - n.start) / MS]));
  }
  assert.equal(expected.length, count, `${what} has ${count} notes`);
  assert.equal(heard.length, expected.length, `the notes of ${what} heard from the page`);
  for (let k = 0; k < expected.length; ++k) {
    const at = (n) => (n[k].start - n[0].start) / MS;
    assert.ok(Math.abs(at(heard) - at(expected)) <= 1, `note ${k} starts at ${at(heard)} ms, not ${at(expected)} ms`);
    const length = (n) => (n[k].end - n[k].start) / MS;
    assert.ok(Math.abs(length(heard) - length(expected)) <= 1, `note ${k} lasts ${length(heard)} ms, not ${length(expected)} ms`);
    if (k > 0) {
      const gap = (n) => (n[k].start - n[k - 1].end) / MS;
      assert.ok(Math.abs(gap(heard) - gap(expected)) <= 1, `the gap before note ${k}`);
    }
    const n = Math.min(heard[k].end - heard[k].start, expected[k].end - expected[k].start) - MS;
    let differ = 0;
    for (let i = 0; i < n; ++i) {
      if (got[heard[k].start + i] !== native[expected[k].start + i]) differ += 1;
    }
    assert.equal(differ, 0, `note ${k}: ${differ} of ${n} samples differ from the native renderer's`);
  }
}

// The window's picture tool (TAVOLINE_WINDOW_PICTURE): the window's code run natively on given
// cells; unset, the tests that compare against it are skipped.
export const WINDOW_PICTURE = process.env.TAVOLINE_WINDOW_PICTURE;

// The canvas and the cells it shows, taken at one moment.
export async function snapshot(page) {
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

// The window's picture of a snapshot's cells, at the canvas's size.
export function windowpicture(shot) {
  const cursor = shot.cursorcell >= 0
    ? `${(shot.cursorcell % 80) + 1} ${Math.floor(shot.cursorcell / 80) + 1} 1 1`
    : '1 1 0 1';
  return execFileSync(WINDOW_PICTURE, [String(shot.width), String(shot.height)],
                      { input: `${shot.cells}\n${cursor} ${shot.texton}\n`, maxBuffer: 1 << 24 });
}

// Headless Chromium never hides a page of its own (no window is minimised or covered), so the
// page is told so as a browser tells it: the visibility's state, then its event.
export async function sethidden(page, hidden) {
  await page.evaluate((on) => {
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => on });
    Object.defineProperty(document, 'visibilityState', { configurable: true,
                                                         get: () => (on ? 'hidden' : 'visible') });
    document.dispatchEvent(new Event('visibilitychange'));
  }, hidden);
}

// A swipe on a touch screen, through the DevTools protocol's session `cdp`: a touch at `from`,
// moved in four steps to `to`, lifted.
export async function swipe(cdp, from, to) {
  const point = (p) => [{ x: p[0], y: p[1], id: 1 }];
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: point(from) });
  for (let i = 1; i <= 4; ++i) {
    const p = [from[0] + ((to[0] - from[0]) * i) / 4, from[1] + ((to[1] - from[1]) * i) / 4];
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: point(p) });
  }
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
}
