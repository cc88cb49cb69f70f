#!/usr/bin/env node
// The web bench: the page against a floor page (floor.cpp: a tiny module that draws one 720x400
// frame and then changes one cell at the game's pace), in Debian's Chromium, headless, on
// loopback. Weight of the one file; start (navigation to the first complete title frame, median
// of 5); CPU of Chromium's renderer and GPU processes per 10 s at the title after its tune and in
// play; the pace of the moves; the intro tune's notes against the native renderer's.
// Usage: node bench/web/webbench.mjs BUILD_WEB [TUNE_SAMPLES_TOOL] [--markdown FILE]
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { chromium } from 'playwright-core';
import { serve } from '../../tools/serve.mjs';

const args = process.argv.slice(2);
const markdown = args.includes('--markdown') ? args[args.indexOf('--markdown') + 1] : null;
const [build, tunetool] = args.filter((a, i) => !a.startsWith('--') && args[i - 1] !== '--markdown');
if (!build) {
  console.error('usage: node bench/web/webbench.mjs BUILD_WEB [TUNE_SAMPLES_TOOL] [--markdown FILE]');
  process.exit(2);
}
const PERIOD_MS = (50000 / 490000) * 1000; // the move's 50000 delay units: 102.04 ms
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function chromiumpath() {
  return process.env.TAVOLINE_CHROMIUM ||
    execFileSync('sh', ['-c', 'command -v chromium || command -v chromium-browser'], { encoding: 'utf8' }).trim();
}

async function launch(extra = []) {
  const profile = mkdtempSync(join(tmpdir(), 'tavoline-webbench-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumpath(), headless: true, viewport: { width: 720, height: 540 },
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
const { server, port } = await serve(build, { pages: ['tavoline.html', 'tavoline_floor.html'] });
const url = (page, query = '') => `http://127.0.0.1:${port}/${page}${query}`;
try {
  // Weight.
  const html = readFileSync(join(build, 'tavoline.html'));
  const gz = gzipSync(html, { level: 9 }).length;
  rows.push(['weight of tavoline.html', `${(html.length / 1024).toFixed(0)} KB, ${(gz / 1024).toFixed(0)} KB gzipped`,
             'at most 350 KB, 120 KB gzipped', html.length <= 350 * 1024 && gz <= 120 * 1024]);

  // Start: five of each, interleaved, each in a page of its own.
  const session = await launch();
  const starts = { page: [], floor: [] };
  for (let run = 0; run < 5; ++run) {
    for (const which of ['page', 'floor']) {
      const page = await session.context.newPage();
      await page.goto(which === 'page' ? url('tavoline.html', '?mute') : url('tavoline_floor.html'));
      if (which === 'page') {
        await waittitle(page);
        starts.page.push(await page.evaluate(() => window.tavoline.titleshown));
      } else {
        await page.waitForFunction(() => window.firstframe !== undefined);
        starts.floor.push(await page.evaluate(() => window.firstframe));
      }
      await page.close();
    }
  }
  const startratio = median(starts.page) / median(starts.floor);
  rows.push(['start: navigation to the first complete title frame (median of 5)',
             `${median(starts.page).toFixed(0)} ms; floor ${median(starts.floor).toFixed(0)} ms: ${startratio.toFixed(2)}x`,
             'at most 1.5x the floor', startratio <= 1.5]);
  await session.close();

  // CPU per 10 s: the title after its tune, play (the computer's demo), the floor page.
  const measure = async (address, ready) => {
    const s = await launch();
    const page = await s.context.newPage();
    await page.goto(address);
    await ready(page);
    const seconds = await cpuover(s, 10000);
    await s.close();
    return seconds;
  };
  const title = await measure(url('tavoline.html', '?mute'), async (page) => {
    await waittitle(page);
    await page.waitForTimeout(3000); // the tune is over
  });
  // Play: the computer's demo, which plays on through its deaths' boxes.
  const play = await measure(url('tavoline.html', '?mute&demo'), async (page) => {
    await waittitle(page);
    await page.waitForFunction(() => /Level:/.test(document.getElementById('screen').children[0].textContent), null, { timeout: 60000 });
    await page.waitForTimeout(1000);
  });
  const floor = await measure(url('tavoline_floor.html'), async (page) => {
    await page.waitForFunction(() => window.firstframe !== undefined);
    await page.waitForTimeout(1000);
  });
  rows.push(['CPU of renderer and GPU per 10 s at the title after the tune',
             `${title.toFixed(2)} s; floor ${floor.toFixed(2)} s: ${(title / floor).toFixed(2)}x`, 'at most 1.5x the floor', title <= 1.5 * floor]);
  rows.push(['CPU of renderer and GPU per 10 s in play (the demo)',
             `${play.toFixed(2)} s; floor ${floor.toFixed(2)} s: ${(play / floor).toFixed(2)}x`, 'at most 1.5x the floor', play <= 1.5 * floor]);

  // Pace: the moves of a demo game (the computer steers Diroz), as the page shows them, until 30 s
  // of moves are in. A digit eaten plays a tune and a death shows a box, which stop the worms for a
  // while: the moves are taken in runs between those, each run on its own start, and pooled.
  {
    const s = await launch();
    const page = await s.context.newPage();
    await page.goto(url('tavoline.html', '?mute&demo'));
    await waittitle(page);
    await page.waitForFunction(() => /Level:/.test(document.getElementById('screen').children[0].textContent), null, { timeout: 60000 });
    await page.evaluate(() => { window.tavoline.shows = []; });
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
    let runs = [];
    for (let waited = 0; waited < 120000 && spanof(runs) < 30000; waited += 5000) {
      await page.waitForTimeout(5000);
      runs = runsof(await page.evaluate(() => window.tavoline.shows));
    }
    await s.close();
    const periods = runs.flatMap((r) => r.slice(1).map((t, i) => t - r[i]));
    const span = spanof(runs);
    const mean = span / periods.length;
    // Drift: how far a move falls from its run's start plus whole periods of the pooled mean.
    const drift = Math.max(...runs.map((r) => Math.max(...r.map((t, i) => Math.abs(t - r[0] - i * mean)))));
    const longest = Math.max(...runs.map((r) => r[r.length - 1] - r[0])) / 1000;
    const deviations = periods.map((p) => Math.abs(p - PERIOD_MS)).sort((a, b) => a - b);
    const p99 = deviations[Math.floor(0.99 * (deviations.length - 1))];
    const over = `${periods.length} moves in ${runs.length} runs, ${(span / 1000).toFixed(1)} s`;
    rows.push(['pace: mean move period', `${mean.toFixed(2)} ms over ${over}`,
               '102.04 ms within 0.1%', Math.abs(mean - PERIOD_MS) <= PERIOD_MS / 1000]);
    rows.push(['pace: drift from the mean', `${drift.toFixed(2)} ms at most in a run (longest ${longest.toFixed(1)} s); ${over}`,
               'under 2 ms over 30 s', drift < 2 && span >= 30000]);
    rows.push(['pace: p99 deviation of a move', `${p99.toFixed(2)} ms`, 'under 5 ms', p99 < 5]);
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
