// What the web page's title screen costs a first visitor: the bytes the
// page fetches before the title shows (as served, and gzip-compressed as a
// web server would send them), and the time from the start of the
// navigation to the first frame of the title on the canvas, in headless
// Chromium with an empty cache, over a local server (median of RUNS).
//
// usage: node bench/web_start.js SITE_DIR [RUNS]
// (NODE_PATH holds playwright-core; CHROMIUM may name the browser.)
'use strict';

const fs = require('fs');
const path = require('path');
const zlib = require('zlib');
const { chromium } = require('playwright-core');
const { siteServer, findChromium } = require('../tests/web/site');

const site = path.resolve(process.argv[2]);
const runs = Number(process.argv[3] || 7);

let served = [];
const server = siteServer(site, { onServe: f => served.push(f), noStore: true });

const median = a => { const s = [...a].sort((x, y) => x - y); return s[Math.floor(s.length / 2)]; };

async function main() {
  await new Promise(r => server.listen(0, '127.0.0.1', r));
  const url = `http://127.0.0.1:${server.address().port}/index.html`;
  const browser = await chromium.launch({
    executablePath: findChromium(),
    args: ['--disable-background-networking', '--disable-component-update', '--no-first-run'],
  });
  const times = [];
  let files = [];
  try {
    for (let i = 0; i < runs; i++) {
      const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
      const page = await context.newPage();
      served = [];
      await page.goto(url);
      // The first frame of the title: the card in graphics mode, dots lit.
      const t = await page.waitForFunction(() => {
        const tb = window.tonebook;
        const s = tb && tb.screen && (() => { try { return tb.screen(); } catch (e) { return null; } })();
        if (!s || s.w !== 640 || !s.pixels.some(v => v)) return false;
        return performance.now();
      }, null, { polling: 'raf', timeout: 60000 });
      times.push(await t.jsonValue());
      // What was fetched until then (the service worker's copy of the page
      // for offline use comes after the title).
      if (i === 0) files = [...new Set(served)];
      await context.close();
    }
  } finally {
    await browser.close();
    server.close();
  }
  let raw = 0, gz = 0;
  for (const f of files) {
    const b = fs.readFileSync(f);
    raw += b.length;
    gz += zlib.gzipSync(b, { level: 6 }).length;
  }
  const kb = n => (n / 1024).toFixed(0) + ' KiB';
  console.log(`files before the title: ${files.map(f => path.relative(site, f)).join(', ')}`);
  console.log(`transfer: ${kb(raw)} as stored, ${kb(gz)} gzip-compressed`);
  console.log(`time to the title (navigation start to its first frame), median of ${runs}: ` +
              `${median(times).toFixed(0)} ms (min ${Math.min(...times).toFixed(0)}, max ${Math.max(...times).toFixed(0)})`);
}

main().catch(e => { console.error(e && e.stack || e); process.exit(1); });
