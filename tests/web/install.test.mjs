// Served over http, the page can be installed (its manifest and icon, as Chromium judges them)
// and plays offline after its first visit (its service worker kept it): with the network gone a
// reload still reaches the title and a game.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { open, waitforscreen } from './harness.mjs';

let env;
before(async () => { env = await open(); });
after(async () => { await env.close(); });

test('installable when served, and playing offline after the first visit', async () => {
  const context = env.browser; // a profile of its own: Chromium installs nothing from incognito
  try {
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.goto(env.url('?mute'));
    await waitforscreen(page, /Press any key to continue/, 'the title');
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null, null, { timeout: 20000 });
    const cdp = await context.newCDPSession(page);
    const manifest = await cdp.send('Page.getAppManifest');
    assert.deepEqual(manifest.errors, [], 'the manifest reads without an error');
    const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
    assert.deepEqual(installabilityErrors, [], 'Chromium would install it');

    await context.setOffline(true);
    await page.reload();
    await waitforscreen(page, /Press any key to continue/, 'the title, offline');
    await page.keyboard.press('Enter');
    await waitforscreen(page, /Push Space bar to start!/, "the level's box, offline");
    assert.deepEqual(errors, []);
  } finally {
    await context.setOffline(false);
  }
});
