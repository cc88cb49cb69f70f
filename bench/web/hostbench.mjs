#!/usr/bin/env node
// The hosting page's cost: the CPU of Chromium's renderer and GPU processes per 10 s of play for
// a page hosting through a relay (Debian's nats-server on loopback ports of its own) with one
// native guest and 16 watchers (tavoline_relaywatchers: 16 relay links in one process), against
// the same page playing alone the same two-worm game (?players=2&computer: Ruva the computer's,
// as on a host without a guest's keys). Both are driven alike: the title's key, then Space every
// 400 ms, which starts each level and answers each death's box. Three interleaved runs of each,
// the medians compared. Only the browser's processes are counted: the relay and the remotes are
// not the page's cost.
// Usage: node bench/web/hostbench.mjs BUILD_WEB TAVOLINE RELAYWATCHERS [--markdown FILE]
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { serve } from '../../tools/serve.mjs';
import { startprogram, startrelay } from '../../tests/web/relay.mjs';

const args = process.argv.slice(2);
const markdown = args.includes('--markdown') ? args[args.indexOf('--markdown') + 1] : null;
const [build, program, crowd] = args.filter((a, i) => !a.startsWith('--') && args[i - 1] !== '--markdown');
if (!build || !program || !crowd) {
  console.error('usage: node bench/web/hostbench.mjs BUILD_WEB TAVOLINE RELAYWATCHERS [--markdown FILE]');
  process.exit(2);
}
process.env.TAVOLINE_PROGRAM = program;
const RUNS = 3;
const WATCHERS = 16;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function chromiumpath() {
  return process.env.TAVOLINE_CHROMIUM ||
    execFileSync('sh', ['-c', 'command -v chromium || command -v chromium-browser'], { encoding: 'utf8' }).trim();
}

// The CPU seconds of the renderer and GPU processes under the browser whose profile is `profile`.
function cpu(profile) {
  const info = new Map();
  for (const pid of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const cmd = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split(/[\0 ]/);
      info.set(pid, { ppid: fields[1], ticks: Number(fields[11]) + Number(fields[12]), cmd });
    } catch { /* gone */ }
  }
  const root = [...info].find(([, p]) => p.cmd.some((a) => a === `--user-data-dir=${profile}`) &&
                                          !p.cmd.some((a) => a.startsWith('--type=')));
  const family = new Set([root[0]]);
  for (let grew = true; grew;) {
    grew = false;
    for (const [pid, p] of info) {
      if (!family.has(pid) && family.has(p.ppid)) { family.add(pid); grew = true; }
    }
  }
  let ticks = 0;
  for (const pid of family) {
    const p = info.get(pid);
    if (p.cmd.includes('--type=renderer') || p.cmd.includes('--type=gpu-process')) ticks += p.ticks;
  }
  return ticks / 100;
}

// One run: the page at `query`, `remotes` started once its title is up; its CPU over 10 s of play.
async function run(url, query, remotes) {
  const profile = mkdtempSync(join(tmpdir(), 'tavoline-hostbench-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumpath(), headless: true, viewport: { width: 720, height: 540 },
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
  });
  const stops = [];
  try {
    const page = await context.newPage();
    await page.goto(url + query);
    await page.waitForFunction(() => window.tavoline && /Press any key/.test(document.getElementById('screen').textContent), null, { timeout: 30000 });
    if (remotes) stops.push(...(await remotes(page)));
    await page.keyboard.press('Enter');
    const driver = setInterval(() => { page.keyboard.press('Space').catch(() => {}); }, 400);
    try {
      await page.waitForTimeout(2000);
      const before = cpu(profile);
      await page.waitForTimeout(10000);
      return cpu(profile) - before;
    } finally {
      clearInterval(driver);
    }
  } finally {
    for (const stop of stops) stop();
    await context.close();
    rmSync(profile, { recursive: true, force: true });
  }
}

const relay = await startrelay();
const { server, port } = await serve(build);
const url = `http://127.0.0.1:${port}/tavoline.html`;
const CODE = /--(join|watch) --relay \S+ --code ([0-9A-Z]{4}-[0-9A-Z]{4}-[0-9A-Z]{4}-[0-9A-Z]{4})/g;
const hosted = async (page) => {
  const text = await page.textContent('#screen');
  const codes = Object.fromEntries([...text.matchAll(CODE)].map((m) => [m[1], m[2]]));
  const guest = startprogram(`--mute --join --relay ${relay.url} --code ${codes.join}`);
  const watchers = spawn(crowd, [String(WATCHERS), relay.url, codes.watch], { stdio: ['pipe', 'ignore', 'ignore'] });
  await page.waitForFunction(() => /the guest steers/.test(document.getElementById('host-seat').textContent), null, { timeout: 30000 });
  return [() => guest.close(), () => { watchers.stdin.end('quit\n'); watchers.kill(); }];
};
const alone = [];
const host = [];
try {
  for (let i = 0; i < RUNS; ++i) {
    alone.push(await run(url, '?players=2&computer&mute'));
    host.push(await run(url, `?host&relay=${relay.ws}&mute`, hosted));
  }
} finally {
  server.close();
  relay.close();
}
const ratio = median(host) / median(alone);
const rows = [
  ['CPU of renderer and GPU per 10 s in play, hosting with 1 guest and 16 watchers (median of 3)',
   `${median(host).toFixed(2)} s; playing alone ${median(alone).toFixed(2)} s: ${ratio.toFixed(2)}x`,
   'at most 1.2x playing alone', ratio <= 1.2],
];
const table = ['| Measure | Result | Goal | Met |', '|---|---|---|---|',
  ...rows.map(([what, result, goal, met]) => `| ${what} | ${result} | ${goal} | ${met ? 'yes' : 'no'} |`)].join('\n');
console.log(table);
console.log(`runs: alone ${alone.map((x) => x.toFixed(2)).join(' ')}; hosting ${host.map((x) => x.toFixed(2)).join(' ')}`);
if (markdown) writeFileSync(markdown, `${table}\n`);
