#!/usr/bin/env node
// The web bench: the page against a hand-written one (handpage.html: plain JavaScript, the same
// 80x25 text screen from a bitmap font made at its start, one worm moving every 102.04 ms) and a
// floor page (floor.cpp: a tiny module that draws one 720x400 frame and then changes one cell at
// the game's pace, drawing only then), in Debian's Chromium, headless, on loopback, interleaved
// in one run: weight of the one file; start (navigation to the first complete title frame,
// median of 11); CPU of Chromium's renderer and GPU processes per 10 s at the title after its
// tune and in play, and the renderer's memory; the drift of the moves against 102.04 ms over
// 30 s with no throttling and with the CPU throttled 6 times; the intro tune's notes against the
// native renderer's.
// Usage: node bench/web/webbench.mjs BUILD_WEB [TUNE_SAMPLES_TOOL] [--markdown FILE]
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { chromium } from 'playwright-core';
import { COMPANIONS, serve } from '../../tools/serve.mjs';

const args = process.argv.slice(2);
const markdown = args.includes('--markdown') ? args[args.indexOf('--markdown') + 1] : null;
const [build, tunetool] = args.filter((a, i) => !a.startsWith('--') && args[i - 1] !== '--markdown');
if (!build) {
  console.error('usage: node bench/web/webbench.mjs BUILD_WEB [TUNE_SAMPLES_TOOL] [--markdown FILE]');
  process.exit(2);
}
const PERIOD_MS = (50000 / 490000) * 1000; // the move's 50000 delay units: 102.04 ms
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const mean = (xs) => xs.reduce((a, b) => a + b, 0) / xs.length;
// How far a measure is over its goal, for the table: "" when within it.
const missed = (ratio, goal) => (ratio <= goal ? '' : `; missed by ${(((ratio / goal) - 1) * 100).toFixed(0)}%`);

function chromiumpath() {
  return process.env.TAVOLINE_CHROMIUM ||
    execFileSync('sh', ['-c', 'command -v chromium || command -v chromium-browser'], { encoding: 'utf8' }).trim();
}

// `workers`: the page's service worker may run (a visit after the first, served): blocked
// unless asked, so that each measure is of the page itself.
async function launch(extra = [], { workers = false } = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'tavoline-webbench-'));
  const context = await chromium.launchPersistentContext(profile, {
    serviceWorkers: workers ? 'allow' : 'block',
    executablePath: chromiumpath(), headless: true, viewport: { width: 900, height: 540 },
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync', ...extra],
  });
  return { context, profile, async close() { await context.close(); rmSync(profile, { recursive: true, force: true }); } };
}

// The CPU (user and system, in seconds) of the Chromium processes of `profile` whose type is
// renderer or gpu-process, and of the browser itself.
function cpu(profile) {
  const procs = readdirSync('/proc').filter((p) => /^\d+$/.test(p));
  const info = new Map();
  for (const pid of procs) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      // Chromium rewrites its command line in place, its arguments then apart by blanks.
      const cmd = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split(/[\0 ]/);
      info.set(pid, { ppid: fields[1], ticks: Number(fields[11]) + Number(fields[12]), cmd });
    } catch { /* gone */ }
  }
  const root = [...info].find(([, p]) => p.cmd.some((a) => a === `--user-data-dir=${profile}`) &&
                                          !p.cmd.some((a) => a.startsWith('--type=')));
  if (!root) return null;
  const family = new Set([root[0]]);
  let grew = true;
  while (grew) {
    grew = false;
    for (const [pid, p] of info) {
      if (!family.has(pid) && family.has(p.ppid)) { family.add(pid); grew = true; }
    }
  }
  let renderer = 0;
  let gpu = 0;
  for (const pid of family) {
    const p = info.get(pid);
    if (p.cmd.includes('--type=renderer')) renderer += p.ticks;
    if (p.cmd.includes('--type=gpu-process')) gpu += p.ticks;
  }
  return { renderer: renderer / 100, gpu: gpu / 100 };
}

// The renderer processes' proportional set size (their share of the memory they map), in MB.
function renderermemory(profile) {
  let kb = 0;
  for (const pid of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      const cmd = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split(/[\0 ]/);
      if (!cmd.includes('--type=renderer') || !cmd.some((a) => a === `--user-data-dir=${profile}`)) continue;
      const pss = /^Pss:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
      if (pss) kb += Number(pss[1]);
    } catch { /* gone */ }
  }
  return kb / 1024;
}

async function cpuover(session, ms) {
  const before = cpu(session.profile);
  await new Promise((done) => setTimeout(done, ms));
  const after = cpu(session.profile);
  return (after.renderer - before.renderer) + (after.gpu - before.gpu);
}

async function waittitle(page) {
  await page.waitForFunction(() => window.tavoline && window.tavoline.titleshown !== null, null, { timeout: 20000 });
}

const rows = [];
const { server, port } = await serve(build, { pages: ['tavoline.html', ...COMPANIONS, 'tavoline_hand.html', 'tavoline_floor.html'] });
const url = (page, query = '') => `http://127.0.0.1:${port}/${page}${query}`;
const PAGES = {
  page: { address: (play) => url('tavoline.html', play ? '?mute&demo' : '?mute'), shown: 'window.tavoline && window.tavoline.titleshown', shows: 'tavoline' },
  hand: { address: (play) => url('tavoline_hand.html', play ? '?play' : ''), shown: 'window.hand && window.hand.firstframe', shows: 'hand' },
  floor: { address: () => url('tavoline_floor.html'), shown: 'window.firstframe' },
};
const shownat = (page, which) => page.waitForFunction(`(${PAGES[which].shown}) !== null && (${PAGES[which].shown}) !== undefined`, null, { timeout: 30000 })
  .then(() => page.evaluate(PAGES[which].shown));
// Into play: the page's demo (the computer plays after the title), the hand page's worm at once.
async function intoplay(page, which) {
  await shownat(page, which);
  if (which === 'page') {
    await page.waitForFunction(() => /Level:/.test(document.getElementById('screen').children[0].textContent), null, { timeout: 60000 });
  }
}
const row = (what, result, goal, met) => rows.push([what, result, goal, met]);
try {
  // Weight.
  const html = readFileSync(join(build, 'tavoline.html'));
  const gz = gzipSync(html, { level: 9 }).length;
  row('weight of tavoline.html', `${(html.length / 1024).toFixed(0)} KB, ${(gz / 1024).toFixed(0)} KB gzipped`,
      'at most 350 KB, 120 KB gzipped', html.length <= 350 * 1024 && gz <= 120 * 1024);

  // Start: eleven of each, interleaved, each in a page of its own.
  {
    const session = await launch();
    const starts = { page: [], hand: [], floor: [] };
    for (let run = 0; run < 11; ++run) {
      for (const which of Object.keys(starts)) {
        const page = await session.context.newPage();
        await page.goto(PAGES[which].address(false));
        starts[which].push(await shownat(page, which));
        await page.close();
      }
    }
    await session.close();
    // The page again, served, at the visits after its first: its service worker then answers.
    const kept = await launch([], { workers: true });
    const first = await kept.context.newPage();
    await first.goto(PAGES.page.address(false));
    await shownat(first, 'page');
    await first.waitForFunction(() => navigator.serviceWorker.controller !== null, null, { timeout: 20000 });
    await first.close();
    const withworker = [];
    for (let run = 0; run < 11; ++run) {
      const page = await kept.context.newPage();
      await page.goto(PAGES.page.address(false));
      withworker.push(await shownat(page, 'page'));
      await page.close();
    }
    await kept.close();
    const ratio = median(starts.page) / median(starts.hand);
    row('start: navigation to the first complete title frame (median of 11)',
        `${median(starts.page).toFixed(0)} ms; hand-written ${median(starts.hand).toFixed(0)} ms: ${ratio.toFixed(2)}x${missed(ratio, 1.25)}` +
        ` (floor ${median(starts.floor).toFixed(0)} ms: ${(median(starts.page) / median(starts.floor)).toFixed(2)}x)`,
        'at most 1.25x the hand-written page', ratio <= 1.25);
    row('start served, a visit after the first (its service worker answering), median of 11',
        `${median(withworker).toFixed(0)} ms: ${(median(withworker) / median(starts.hand)).toFixed(2)}x the hand-written page's`,
        'for the record', true);
  }

  // CPU per 10 s and the renderer's memory: the title after its tune, and play; each page in a
  // browser of its own, the two pages taken in turn, twice.
  {
    const got = {};
    for (let round = 0; round < 2; ++round) {
      for (const phase of ['title', 'play']) {
        for (const which of ['page', 'hand']) {
          const s = await launch();
          const page = await s.context.newPage();
          await page.goto(PAGES[which].address(phase === 'play'));
          if (phase === 'play') await intoplay(page, which); else await shownat(page, which);
          await page.waitForTimeout(phase === 'title' ? 3000 : 1000); // the title's tune is over
          const seconds = await cpuover(s, 10000);
          const memory = renderermemory(s.profile);
          await s.close();
          const key = `${which} ${phase}`;
          got[key] = got[key] || { cpu: [], memory: [] };
          got[key].cpu.push(seconds);
          got[key].memory.push(memory);
        }
      }
    }
    for (const phase of ['title', 'play']) {
      const p = mean(got[`page ${phase}`].cpu);
      const h = mean(got[`hand ${phase}`].cpu);
      const ratio = p / h;
      row(`CPU of renderer and GPU per 10 s ${phase === 'title' ? 'at the title after the tune' : 'in play (the demo; the hand page\'s worm)'}`,
          `${p.toFixed(3)} s; hand-written ${h.toFixed(3)} s: ${ratio.toFixed(2)}x${missed(ratio, 1.1)}`,
          'at most 1.1x the hand-written page', ratio <= 1.1);
    }
    const pm = mean(got['page title'].memory);
    const hm = mean(got['hand title'].memory);
    row('renderer memory (proportional set size) at the title',
        `${pm.toFixed(1)} MB; hand-written ${hm.toFixed(1)} MB: ${(pm / hm).toFixed(2)}x${missed(pm / hm, 1.2)}` +
        ` (in play ${mean(got['page play'].memory).toFixed(1)} MB against ${mean(got['hand play'].memory).toFixed(1)} MB)`,
        'at most 1.2x the hand-written page', pm / hm <= 1.2);
  }

  // Pace: the moves as each page shows them, until 30 s of moves are in, with the CPU as it is
  // and throttled 6 times. In the game a digit eaten plays a tune and a death shows a box, which
  // stop the worms for a while: its moves are taken in runs between those, a few seconds each.
  // The drift is against 102.04 ms, not the runs' own mean: the period fitted to the moves of
  // every run (each run its own start), and what its error adds up to over 30 s.
  const runsof = (shows) => {
    const runs = [];
    let run = [shows[0]];
    for (let i = 1; i < shows.length; ++i) {
      const gap = shows[i] - shows[i - 1];
      if (gap > 0.6 * PERIOD_MS && gap < 1.4 * PERIOD_MS) { run.push(shows[i]); } else { if (run.length >= 10) runs.push(run); run = [shows[i]]; }
    }
    if (run.length >= 10) runs.push(run);
    return runs;
  };
  const spanof = (runs) => runs.reduce((sum, r) => sum + (r[r.length - 1] - r[0]), 0);
  async function pace(which, throttle) {
    const s = await launch();
    const page = await s.context.newPage();
    const cdp = await s.context.newCDPSession(page);
    await cdp.send('Emulation.setCPUThrottlingRate', { rate: throttle });
    await page.goto(PAGES[which].address(true));
    await intoplay(page, which);
    await page.evaluate((name) => { window[name].shows = []; }, PAGES[which].shows);
    let runs = [];
    for (let waited = 0; waited < 150000 && spanof(runs) < 30000; waited += 5000) {
      await page.waitForTimeout(5000);
      runs = runsof(await page.evaluate((name) => window[name].shows, PAGES[which].shows));
    }
    await s.close();
    // A run's first move may be the last frame of the stall before it (a tune ends in a rest
    // shorter than a frame, shown ahead of the move): it is left out. Each run's moves are then
    // held against whole periods of 102.04 ms from the run's own best place (the mean of its
    // moves' offsets), and its rate is the slope of its moves over their count.
    runs = runs.map((r) => r.slice(1)).filter((r) => r.length >= 10);
    const periods = runs.flatMap((r) => r.slice(1).map((t, i) => t - r[i]));
    const span = spanof(runs);
    const within = Math.max(...runs.map((r) => {
      const offset = mean(r.map((t, i) => t - i * PERIOD_MS));
      return Math.max(...r.map((t, i) => Math.abs(t - offset - i * PERIOD_MS)));
    }));
    let num = 0;
    let den = 0;
    for (const r of runs) {
      const mi = (r.length - 1) / 2;
      const mt = mean(r);
      r.forEach((t, i) => { num += (i - mi) * (t - mt); den += (i - mi) * (i - mi); });
    }
    const meanperiod = num / den;
    const rate = ((meanperiod - PERIOD_MS) * 30000) / PERIOD_MS;
    const deviations = periods.map((p) => Math.abs(p - PERIOD_MS)).sort((a, b) => a - b);
    const p99 = deviations[Math.floor(0.99 * (deviations.length - 1))];
    const longest = Math.max(...runs.map((r) => r[r.length - 1] - r[0])) / 1000;
    return { within, rate, p99, meanperiod, span, runs: runs.length, moves: periods.length, longest };
  }
  for (const throttle of [1, 6]) {
    const p = await pace('page', throttle);
    const h = await pace('hand', throttle);
    // The drift is what the moves' period adds up to against 102.04 ms over 30 s; a move late
    // on its own and back in step at the next (the jitter) is the p99's, and the furthest one
    // falls from its run's line is given beside it.
    const drift = Math.abs(p.rate);
    const how = throttle === 1 ? 'no throttling' : `the CPU throttled ${throttle}x`;
    row(`pace, ${how}: drift over 30 s against 102.04 ms`,
        `${p.rate.toFixed(2)} ms (the period ${p.meanperiod.toFixed(3)} ms, over ${p.moves} moves in ${p.runs} runs, ${(p.span / 1000).toFixed(1)} s, the longest ${p.longest.toFixed(1)} s;` +
        ` a move at most ${p.within.toFixed(2)} ms off its run's line); hand-written ${h.rate.toFixed(2)} ms (a move at most ${h.within.toFixed(2)} ms off)`,
        'under 2 ms', drift < 2 && p.span >= 30000);
    if (throttle > 1) {
      row(`pace, ${how}: p99 deviation of a move from 102.04 ms`, `${p.p99.toFixed(2)} ms; hand-written ${h.p99.toFixed(2)} ms`,
          'under 8 ms', p.p99 < 8);
    }
  }

  // Sound: the intro tune's notes from the page's worklet against the native renderer's.
  if (tunetool) {
    const s = await launch(['--autoplay-policy=no-user-gesture-required']);
    const page = await s.context.newPage();
    await page.goto(url('tavoline.html'));
    await page.waitForFunction(() => window.tavoline && window.tavoline.tapaudio());
    await page.waitForFunction(() => window.tavoline.audiorunning());
    await page.waitForTimeout(3500);
    const got = await page.evaluate(() => {
      const blocks = window.tavoline.tapped();
      const out = [];
      for (const b of blocks) b.samples.forEach((v, i) => { out[b.at - blocks[0].at + i] = Math.round(v * 32768); });
      return Array.from(out, (v) => v ?? 0);
    });
    await s.close();
    const native = Array.from(new Int16Array(new Uint8Array(execFileSync(tunetool, { maxBuffer: 1 << 24 })).buffer));
    const notes = (x) => {
      const found = [];
      let i = 0;
      while (i < x.length) {
        while (i < x.length && x[i] === 0) ++i;
        if (i >= x.length) break;
        const start = i;
        let last = i;
        while (i < x.length && i - last < 96) { if (x[i] !== 0) last = i; ++i; }
        found.push({ start, end: last + 1 });
      }
      return found;
    };
    const a = notes(got);
    const b = notes(native);
    let worst = 0;
    for (let k = 0; k < Math.min(a.length, b.length); ++k) {
      worst = Math.max(worst, Math.abs((a[k].start - a[0].start) - (b[k].start - b[0].start)) / 48,
                       Math.abs((a[k].end - a[k].start) - (b[k].end - b[k].start)) / 48);
    }
    rows.push(['sound: the intro tune\'s notes and gaps against the native renderer', `${a.length} of ${b.length} notes, worst ${worst.toFixed(2)} ms`,
               'within 1 ms', a.length === b.length && worst <= 1]);
  }
} finally {
  server.close();
}

const table = ['| Measure | Result | Goal | Met |', '|---|---|---|---|',
  ...rows.map(([what, result, goal, met]) => `| ${what} | ${result} | ${goal} | ${met ? 'yes' : 'no'} |`)].join('\n');
console.log(table);
if (markdown) writeFileSync(markdown, `${table}\n`);
