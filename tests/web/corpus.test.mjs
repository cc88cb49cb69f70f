// The corpus of recorded games plays back in the browser to the summaries kept beside it, tick
// for tick: the game built by emscripten runs in Chromium as the native build runs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { corpuscheck, open } from './harness.mjs';

const CORPUS = new URL('../replay/corpus/', import.meta.url).pathname;

function firstdifference(got, expected) {
  const a = got.split('\n');
  const b = expected.split('\n');
  for (let i = 0; i < Math.max(a.length, b.length); ++i) {
    if (a[i] !== b[i]) return `line ${i + 1}: got '${a[i]}', expected '${b[i]}'`;
  }
  return '';
}

test('the corpus plays back in the browser to its summaries', async () => {
  const env = await open();
  try {
    const page = await corpuscheck(env);
    const names = readdirSync(CORPUS).filter((name) => name.endsWith('.rec'));
    assert.ok(names.length >= 2);
    for (const name of names) {
      const recording = readFileSync(join(CORPUS, name), 'utf8');
      const expected = readFileSync(join(CORPUS, name.replace(/\.rec$/, '.summary')), 'utf8');
      const got = await page.evaluate((text) =>
        Module.ccall('summarizerecording', 'string', ['string'], [text]), recording);
      assert.equal(firstdifference(got, expected), '', `${name} in the browser`);
    }
  } finally {
    await env.close();
  }
});
