// The pieces every script that drives the page in Chromium needs: the
// page's folder served over HTTP on the loopback, and the browser to drive.
'use strict';
const fs = require('fs');
const http = require('http');
const path = require('path');

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm',
                '.png': 'image/png', '.svg': 'image/svg+xml', '.json': 'application/json',
                '.webmanifest': 'application/manifest+json' };

// An HTTP server of the files under `site` (index.html for "/"); nothing
// outside it is served. `o.onServe(file)` is told of each file served;
// `o.noStore` forbids the browser's cache.
function siteServer(site, o = {}) {
  const root = path.resolve(site);
  return http.createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, 'http://x').pathname).replace(/^\/+/, '') || 'index.html';
    const file = path.join(root, path.normalize(name));
    if (!file.startsWith(root) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404);
      res.end();
      return;
    }
    if (o.onServe) o.onServe(file);
    const head = { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream' };
    if (o.noStore) head['Cache-Control'] = 'no-store';
    res.writeHead(200, head);
    fs.createReadStream(file).pipe(res);
  });
}

// $CHROMIUM, else chromium on the PATH.
function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(':'))
    for (const n of ['chromium', 'chromium-browser'])
      if (fs.existsSync(path.join(dir, n))) return path.join(dir, n);
  throw new Error('no chromium on PATH');
}

module.exports = { siteServer, findChromium };
