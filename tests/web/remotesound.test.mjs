// A browser watcher of a native host plays the host's tunes: the tune of a level's start, from
// the watcher page's audio output (its worklet's, loaded under the host's strict policy), is the
// native renderer's, every note and gap within 1 ms. The intro tune is not the one: the host plays
// it as it starts, before anyone can have its code.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { assertsametune, open, tappedsamples, waitfornotes, waitforscreen } from './harness.mjs';
import { starthost } from './nativehost.mjs';

const TOOL = process.env.TAVOLINE_TUNE_SAMPLES;

let env;
let host;
before(async () => {
  env = await open({ autoplay: true });
  host = await starthost('--mute'); // the host is muted; its remotes are not
});
after(async () => {
  host.close();
  await env.close();
});

test("a browser watcher served by the host plays the host's tune", { skip: !TOOL, timeout: 120000 }, async () => {
  const title = await host.waitforpane((t) => /--watch .* --code [0-9A-Z]{5}-[0-9A-Z]{5}/.test(t), 'the title');
  const { watch } = host.codes(title);
  const errors = [];
  const watcher = await env.browser.newPage();
  watcher.on('pageerror', (e) => errors.push(e.message));
  await watcher.goto(`http://127.0.0.1:${host.port}/#watch=${watch}`);
  await waitforscreen(watcher, /--watch .* --code/, "the host's title on the watcher");
  // The host's page makes its sound at a gesture (a click beside the picture, which sends nothing).
  await watcher.mouse.click(2, 2);
  await watcher.waitForFunction(() => window.tavoline.audioready() || window.tavoline.soundfault !== null);
  assert.equal(await watcher.evaluate(() => window.tavoline.soundfault), null, 'the worklet loads');
  await watcher.waitForFunction(() => window.tavoline.audiorunning());

  host.tmux('send-keys', 'Enter');
  await host.waitforpane((t) => /Push Space bar to start!/.test(t), "the level's box");
  await waitforscreen(watcher, /Push Space bar to start!/, "the level's box on the watcher");
  // The title's tune may still sound as it comes here (the page plays a little behind the
  // host): the tune of the level is heard from a silence.
  const end = Date.now() + 10000;
  for (;;) {
    await watcher.evaluate(() => window.tavoline.tapaudio());
    await watcher.waitForTimeout(400);
    if ((await tappedsamples(watcher)).every((v) => v === 0)) break;
    assert.ok(Date.now() < end, 'the watcher falls silent before the level starts');
  }
  await watcher.evaluate(() => window.tavoline.tapaudio());
  host.tmux('send-keys', 'Space');
  const got = await waitfornotes(watcher, 9, "the level's tune");
  const native = new Int16Array(new Uint8Array(execFileSync(TOOL, ['levelstart'], { maxBuffer: 1 << 24 })).buffer);
  // The game goes on after the tune: a digit eaten or a worm dying may sound after it.
  assertsametune(got, native, 9, "the level's tune", { more: true });
  assert.deepEqual(errors, []);
});
