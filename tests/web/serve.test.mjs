// The server of `make play-web` and of the browser tests: the page and nothing else of the build
// folder it serves from (a build tree holds its cache, its makefiles and its objects).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { serve } from '../../tools/serve.mjs';
import { WEB_BUILD } from './harness.mjs';

test('serves the page and answers 404 for the rest of the build folder', async () => {
  const { server, port } = await serve(WEB_BUILD);
  try {
    const get = (path, method = 'GET') => fetch(`http://127.0.0.1:${port}${path}`, { method });
    const page = await get('/tavoline.html');
    assert.equal(page.status, 200);
    assert.match(page.headers.get('content-type'), /^text\/html/);
    assert.match(await page.text(), /<html|<!doctype/i);
    assert.equal((await get('/tavoline.html', 'HEAD')).status, 200);
    for (const path of ['/CMakeCache.txt', '/Makefile', '/cmake_install.cmake',
                        '/compile_commands.json', '/libtavoline_game.a', '/tavoline_floor.html',
                        '/', '/CMakeFiles', '/src/', '/%zz',
                        '/tavoline.html/']) {
      const answer = await get(path);
      assert.equal(answer.status, 404, path);
      await answer.body?.cancel();
    }
    assert.equal((await get('/tavoline.html', 'POST')).status, 405);
  } finally {
    server.close();
  }
});
