// The page's JavaScript (emscripten's runtime and page.js) made smaller in place with Debian's
// terser (node-terser): emscripten's own minifier only takes out the blanks, and Debian's
// emscripten has no closure compiler. `Module` and the memory's views keep their names: the
// tests reach the program by them. The program's code, built in by emscripten as a data: address
// of base64, is moved gzipped into page.js's instantiateWasm (which inflates it): a page of half
// the size, whose parsing before its script runs is that much shorter.
// Usage: NODE_PATH=/usr/share/nodejs node minifypage.cjs PAGE.html
'use strict';
const fs = require('fs');
const path = require('path');
const { minify } = require('terser');
const zlib = require('zlib');

(async () => {
  const page = process.argv[2];
  const html = fs.readFileSync(page, 'utf8');
  // The runtime's names that Debian 12's emscripten (3.1.6) still has and Debian 13's (3.1.69)
  // no longer: the page's sources must play on both, and a build on the older would not notice.
  const web = path.join(__dirname, '../src/platform/web');
  const sources = [path.join(__dirname, '../src/webmain.cpp'),
                   ...fs.readdirSync(web).map((name) => path.join(web, name))
                     .filter((file) => fs.statSync(file).isFile())];
  for (const source of sources) {
    const gone = /\b(allocateUTF8|allocateUTF8OnStack|wasmBinaryFile)\b/.exec(fs.readFileSync(source, 'utf8'));
    if (gone) {
      throw new Error(`${source}: ${gone[1]} is gone from newer emscripten (allocateUTF8: stringToNewUTF8)`);
    }
  }
  const start = html.lastIndexOf('<script>') + '<script>'.length;
  const end = html.indexOf('</script>', start);
  if (start < '<script>'.length || end < 0) throw new Error(`${page}: no script`);
  const reserved = ['Module', 'HEAP8', 'HEAPU8', 'HEAP16', 'HEAPU16', 'HEAP32', 'HEAPU32', 'HEAPF32',
                    'HEAPF64'];
  const out = await minify(html.slice(start, end), {
    compress: { passes: 2 }, mangle: { reserved }, toplevel: true,
  });
  // The address's literal (not the runtime's bare prefix, which it tests addresses by).
  const found = /(["'])data:application\/octet-stream;base64,([A-Za-z0-9+/=]+)\1/.exec(out.code);
  if (!found) throw new Error(`${page}: no program's code`);
  const from = found.index + found[0].length - 1 - found[2].length;
  const to = from + found[2].length;
  const code = Buffer.from(out.code.slice(from, to), 'base64');
  if (code.readUInt32LE(0) !== 0x6d736100) throw new Error(`${page}: the code is not WebAssembly`);
  const packed = zlib.gzipSync(code, { level: 9 }).toString('base64');
  // The gzipped code goes into page.js's own word, which its instantiateWasm reads; the runtime's
  // address is left empty, as the runtime never reads it once the page's hook is there.
  const word = '@TAVOLINE_PACKED_CODE@';
  const at = out.code.indexOf(word);
  if (at < 0 || out.code.indexOf(word, at + 1) >= 0) {
    throw new Error(`${page}: not one place for the program's code`);
  }
  const emptied = out.code.slice(0, from) + out.code.slice(to);
  const place = emptied.indexOf(word);
  const script = emptied.slice(0, place) + packed + emptied.slice(place + word.length);
  fs.writeFileSync(page, html.slice(0, start) + script + html.slice(end));
})().catch((e) => { console.error(`minifypage: ${e.message}`); process.exit(1); });
