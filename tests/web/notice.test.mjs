// The host is told, outside the board, that a guest came and that it left: on its terminal's
// status line (tmux's pane title, with a terminal entry that has one), for a few seconds.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { open, waitforscreen } from './harness.mjs';
import { starthost } from './nativehost.mjs';

let env;
let host;
before(async () => {
  env = await open();
  host = await starthost('--mute', null, 'tmux-256color');
});
after(async () => {
  host.close();
  await env.close();
});

async function waitfortitle(test, what) {
  const end = Date.now() + 20000;
  for (;;) {
    const title = host.tmux('display-message', '-p', '#{pane_title}').trim();
    if (test(title)) return title;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}; the pane's title: ${title}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

test('the host is told that a guest came and left, and the notice goes after a while', { timeout: 90000 }, async () => {
  const title = await host.waitforpane((t) => /--join .* --code [0-9A-Z]{5}-[0-9A-Z]{5}/.test(t), "the host's title");
  const { join } = host.codes(title);
  const guest = await env.browser.newPage();
  await guest.goto(`http://127.0.0.1:${host.port}/#join=${join}`);
  await waitforscreen(guest, /Press any key to continue/, "the host's title on the guest");
  await waitfortitle((t) => /tavoline: a guest joined/.test(t), 'the notice of the guest');
  assert.doesNotMatch(host.pane().join('\n'), /guest joined/, 'nothing of it on the board');
  await waitfortitle((t) => !/tavoline:/.test(t), 'the notice gone');
  await guest.keyboard.press('Escape');
  await waitforscreen(guest, /Leave \(Y\/N\)\?/, "the guest's leave box");
  await guest.keyboard.press('y');
  await waitfortitle((t) => /tavoline: the guest left/.test(t), 'the notice of the guest leaving');
  await guest.close();
});
