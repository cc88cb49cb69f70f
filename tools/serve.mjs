#!/usr/bin/env node
// Serves the browser build's page on loopback at a free port, read only, and prints its address:
// `make play-web`, and the browser tests and bench.
// Usage: node tools/serve.mjs FOLDER [PAGE]
// Only GET and HEAD of the pages it is given, by their plain names, each a file directly in
// FOLDER (the page is one self-contained file: code, font and all): the rest of the folder (a
// build tree's cache, its makefiles, its objects) is a 404, and nothing from a request reaches a
// path of its own.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { join, resolve } from 'node:path';

const TYPES = { '.html': 'text/html; charset=utf-8', '.webmanifest': 'application/manifest+json',
                '.js': 'text/javascript', '.svg': 'image/svg+xml' };
// What the page is installed and kept offline by, served beside it (src/platform/web).
export const COMPANIONS = ['tavoline.webmanifest', 'tavoline-sw.js', 'tavoline-icon.svg'];

// `pages`: the names served, each a file in `folder`; every other path is a 404.
export async function serve(folder, { port = 0, quiet = true, pages = ['tavoline.html', ...COMPANIONS] } = {}) {
  const root = resolve(folder);
  const served = new Set(pages.filter((name) => /^[\w-][\w.-]*$/.test(name)));
  const server = createServer(async (request, response) => {
    let name = null;
    try {
      name = decodeURIComponent(new URL(request.url, 'http://x').pathname.slice(1));
    } catch { /* not a path of ours */ }
    if (request.method !== 'GET' && request.method !== 'HEAD') {
      response.writeHead(405, { Allow: 'GET, HEAD' }).end();
      return;
    }
    if (name === null || !served.has(name)) {
      response.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found\n');
      return;
    }
    try {
      const body = await readFile(join(root, name));
      const type = TYPES[name.slice(name.lastIndexOf('.'))] || 'application/octet-stream';
      response.writeHead(200, { 'Content-Type': type, 'Content-Length': body.length,
                                'Cache-Control': 'no-store', 'X-Content-Type-Options': 'nosniff' });
      response.end(request.method === 'HEAD' ? undefined : body);
    } catch {
      response.writeHead(404).end();
    }
    if (!quiet) console.log(`${request.method} /${name}`);
  });
  await new Promise((done) => server.listen(port, '127.0.0.1', done));
  return { server, port: server.address().port };
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const [folder, page = 'tavoline.html'] = process.argv.slice(2);
  if (!folder) {
    console.error('usage: node tools/serve.mjs FOLDER [PAGE]');
    process.exit(2);
  }
  const { port } = await serve(folder, { quiet: true, pages: [page, ...COMPANIONS] });
  console.log(`Tavoline in the browser: open http://127.0.0.1:${port}/${page}  (Ctrl+C stops)`);
}
