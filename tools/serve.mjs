#!/usr/bin/env node
// Serves the files of one folder (the browser build's) on loopback at a free port, read only,
// and prints the address of the page: `make play-web`, and the browser tests and bench.
// Usage: node tools/serve.mjs FOLDER [PAGE]
// Only GET and HEAD of a file directly in FOLDER by its plain name: nothing from a request
// reaches a path above or below it.
import { createServer } from 'node:http';
import { readFile, readdir } from 'node:fs/promises';
import { join, resolve } from 'node:path';

const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.rec': 'text/plain' };

export async function serve(folder, { port = 0, quiet = true } = {}) {
  const root = resolve(folder);
  const server = createServer(async (request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname.slice(1));
    const names = await readdir(root).catch(() => []);
    if (request.method !== 'GET' && request.method !== 'HEAD') {
      response.writeHead(405, { Allow: 'GET, HEAD' }).end();
      return;
    }
    if (!/^[\w.-]+$/.test(name) || name.startsWith('.') || !names.includes(name)) {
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
  const { port } = await serve(folder, { quiet: true });
  console.log(`Tavoline in the browser: open http://127.0.0.1:${port}/${page}  (Ctrl+C stops)`);
}
