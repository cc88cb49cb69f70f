// The page's JavaScript (emscripten's runtime and page.js) made smaller in place with Debian's
// terser (node-terser): emscripten's own minifier only takes out the blanks, and Debian's
// emscripten has no closure compiler. `Module` and the memory's views keep their names: the
// tests reach the program by them.
// Usage: NODE_PATH=/usr/share/nodejs node minifypage.cjs PAGE.html
'use strict';
const fs = require('fs');
const { minify } = require('terser');

(async () => {
  const page = process.argv[2];
  const html = fs.readFileSync(page, 'utf8');
  const start = html.lastIndexOf('<script>') + '<script>'.length;
  const end = html.indexOf('</script>', start);
  if (start < '<script>'.length || end < 0) throw new Error(`${page}: no script`);
  const reserved = ['Module', 'HEAP8', 'HEAPU8', 'HEAP16', 'HEAPU16', 'HEAP32', 'HEAPU32', 'HEAPF32',
                    'HEAPF64'];
  const out = await minify(html.slice(start, end), {
    compress: { passes: 2 }, mangle: { reserved }, toplevel: true,
  });
  fs.writeFileSync(page, html.slice(0, start) + out.code + html.slice(end));
})().catch((e) => { console.error(`minifypage: ${e.message}`); process.exit(1); });
