// ?record offers the game's recording as a download when it ends; that recording dropped on a
// page plays back as --replay does, and plays natively (on the native build's headless machine)
// to the same summary as in the browser.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { corpuscheck, newgame, open, score, screen, waitforscreen } from './harness.mjs';

const SUMMARIZE = process.env.TAVOLINE_SUMMARIZE;
const CORPUS = new URL('../replay/corpus/', import.meta.url);

async function drop(page, name, text) {
  await page.evaluate(([filename, contents]) => {
    const data = new DataTransfer();
    data.items.add(new File([contents], filename, { type: 'text/plain' }));
    window.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
  }, [name, text]);
}

test('a game recorded in the page downloads, replays on the page and natively', async () => {
  const env = await open();
  const folder = mkdtempSync(join(tmpdir(), 'tavoline-web-replay-'));
  try {
    const page = await newgame(env, '?record&mute');
    await waitforscreen(page, /Press any key to continue/, 'the title');
    await page.keyboard.press('Enter');
    await waitforscreen(page, /Push Space bar to start!/, "the level's box");
    await page.keyboard.press('Space');
    await page.waitForTimeout(500);
    await page.keyboard.press('ArrowUp');
    await page.waitForTimeout(300);
    await page.keyboard.press('Escape');
    await waitforscreen(page, /Quit \(Y\/N\)\?/, 'the quit question');
    const asked = await screen(page);
    // The question stays a second in the recording, so that its replay is seen under load too.
    await page.waitForTimeout(1000);
    await page.keyboard.press('y');
    await waitforscreen(page, /Press a key to play again/, 'the line on leaving');
    const link = page.locator('#download');
    await link.waitFor({ state: 'visible' });
    const [download] = await Promise.all([page.waitForEvent('download'), link.click()]);
    const path = join(folder, 'game.rec');
    await download.saveAs(path);
    const recording = readFileSync(path, 'utf8');
    assert.match(recording, /^tavoline-replay 1\n/);
    assert.match(recording, /\nend \d+\n$/, 'the recording is complete');

    // Dropped on a page, it plays as --replay does: the same quit question, then the line.
    const again = await newgame(env, '?mute');
    await waitforscreen(again, /Press any key to continue/, 'the title');
    await drop(again, 'game.rec', recording);
    const replayed = await waitforscreen(again, /Quit \(Y\/N\)\?/, 'the quit question', 30000);
    assert.deepEqual(replayed, asked, 'the screen of the quit question, as it was played');
    const line = await waitforscreen(again, /Press a key to play again/, 'the line after the replay');
    assert.match(line[0], /\(watched, not counted\)/);
    assert.deepEqual(again.errors, []);

    // Natively and in the browser it plays to the same summary.
    if (SUMMARIZE) {
      const native = execFileSync(SUMMARIZE, [path], { encoding: 'utf8' });
      assert.doesNotMatch(native, /fault:/);
      const check = await corpuscheck(env);
      const browser = await check.evaluate((text) =>
        Module.ccall('summarizerecording', 'string', ['string'], [text]), recording);
      assert.equal(browser, native);
    }
  } finally {
    await env.close();
    rmSync(folder, { recursive: true, force: true });
  }
});

test('a recording that does not read is told on the page, and the page plays on', async () => {
  const env = await open();
  try {
    const page = await newgame(env, '?mute');
    await waitforscreen(page, /Press any key to continue/, 'the title');
    await drop(page, 'bad.rec', 'not a recording\n');
    const rows = await waitforscreen(page, /Press a key to play again/, 'the message');
    assert.match(rows.join('\n'), /^tavoline: \/tmp\/dropped\.rec: /m);
    await page.keyboard.press('x');
    await waitforscreen(page, /Press any key to continue/, 'the title again');
  } finally {
    await env.close();
  }
});

test('a recording dropped during the demo plays back as on a fresh page', async () => {
  const env = await open();
  try {
    const page = await newgame(env, '?demo&mute');
    await waitforscreen(page, /Press any key to continue/, 'the title');
    await waitforscreen(page, (text, rows) => /DIROZ/.test(rows[0]), 'the demo', 30000);
    await drop(page, 'oneworm.rec', readFileSync(new URL('oneworm.rec', CORPUS), 'utf8'));
    // The recording starts at the title, which the demo never shows; then it plays, eating.
    await waitforscreen(page, /Press any key to continue/, "the recording's title");
    const fault = /Press a key to play again/;
    const rows = await waitforscreen(page, (text, shown) => fault.test(text) || score(shown) > 0,
      'a digit eaten in the recording', 60000);
    assert.doesNotMatch(rows.join('\n'), fault);
    assert.deepEqual(page.errors, []);
  } finally {
    await env.close();
  }
});
