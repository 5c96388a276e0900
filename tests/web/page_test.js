// The web page in headless Chromium, against the headless runner doing the
// same: the title screen and the main screen on the canvas, notes typed and
// played (the tone log row by row), a score saved with F2 that is still
// there after a reload and loads with F3, files in and out of drive C:.
//
// usage: node page_test.js SITE_DIR TONEBOOK DATA_DIR WORK_DIR
// (NODE_PATH holds playwright-core; CHROMIUM may name the browser.)
'use strict';

const assert = require('assert/strict');
const { execFileSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const { chromium } = require('playwright-core');
const { siteServer, findChromium } = require('./site');

const [site, tonebook, dataDir, work] = process.argv.slice(2);
const songsDir = path.resolve(__dirname, '../../songs');
const shots = path.join(work, 'shots');
fs.rmSync(work, { recursive: true, force: true });
fs.mkdirSync(shots, { recursive: true });

// ------------------------------------------------------------ the headless runner

const TITLE_AT = 2500;  // ms of machine time: the title screen is taken here
const MAIN_AT = 4000;   // ms after the title's key: the main screen waits for keys
const COMPOSE = 'Tab 1 Right 2 Right 3 Space wait:3000';
const COMPOSE_US = 3000000;  // its length
const LOAD = 'F3 Enter Enter wait:500';

function tbconv(args) {
  return execFileSync(path.join(path.dirname(tonebook), 'tbconv'), args, { stdio: ['ignore', 'ignore', 'pipe'], timeout: 60000 });
}
// The warnings tbconv prints converting IN to OUT, without their "tbconv: warning: FILE: ".
function tbconvWarnings(input, output) {
  const r = require('child_process').spawnSync(path.join(path.dirname(tonebook), 'tbconv'), [input, '-o', output],
                                               { encoding: 'utf8', timeout: 60000 });
  assert.equal(r.status, 0, r.stderr);
  return r.stderr.split('\n').filter(l => l.startsWith('tbconv: warning: ')).map(l => l.replace(/^tbconv: warning: [^:]*: /, ''));
}

function headless(dir, keys, trace) {
  const args = ['--headless', '--dir', dir, '--data', dataDir, '--drive', `D=${songsDir}`, '--keys', keys];
  if (trace) args.push('--audio-trace', trace);
  execFileSync(tonebook, args, { stdio: ['ignore', 'ignore', 'pipe'], timeout: 120000 });
}

// A P4 bitmap as one byte per pixel, 1 lit (the runner writes lit as white = 0).
function readPbm(file) {
  const b = fs.readFileSync(file);
  const m = /^P4\s+(\d+)\s+(\d+)\s/.exec(b.toString('latin1', 0, 32));
  const w = Number(m[1]), h = Number(m[2]), off = m[0].length;
  const px = new Uint8Array(w * h);
  for (let y = 0; y < h; y++)
    for (let x = 0; x < w; x++)
      px[y * w + x] = (b[off + y * (w / 8) + (x >> 3)] >> (7 - (x & 7))) & 1 ? 0 : 1;
  return { w, h, pixels: px };
}

function readTrace(file) {
  return fs.readFileSync(file, 'utf8').trim().split('\n').slice(1).map(l => {
    const [start_us, dur_us, divisor, hz] = l.split('\t');
    return { start_us: Number(start_us), dur_us: Number(dur_us), divisor: Number(divisor), hz };
  });
}

// The rows of the composing script's run: from machine time t0 on, counted from t0.
function from(rows, t0) {
  return rows.filter(r => r.start_us >= t0 && r.start_us < t0 + COMPOSE_US)
             .map(r => ({ ...r, start_us: r.start_us - t0 }));
}

function differing(a, b) {
  assert.equal(a.w, b.w);
  assert.equal(a.h, b.h);
  let n = 0;
  for (let i = 0; i < a.pixels.length; i++) if (!a.pixels[i] !== !b.pixels[i]) n++;
  return n;
}

const refDir = path.join(work, 'ref');
fs.mkdirSync(refDir);
fs.mkdirSync(path.join(work, 'ref2'));
const refTrace = path.join(work, 'ref.tsv');
headless(refDir, `wait:${TITLE_AT} shot:${shots}/ref_title.pbm Enter wait:${MAIN_AT} shot:${shots}/ref_main.pbm ` +
         `${COMPOSE} F2 "SONG" Enter wait:500`, refTrace);
const refTitle = readPbm(`${shots}/ref_title.pbm`);
const refMain = readPbm(`${shots}/ref_main.pbm`);
const refSong = fs.readFileSync(path.join(refDir, 'SONG.MUS'));
const refRows = from(readTrace(refTrace), (TITLE_AT + MAIN_AT) * 1000);
// The title's tune, the tones over when the title is taken.
const titleTones = rows => rows.filter(r => r.start_us + r.dur_us <= TITLE_AT * 1000);
const refTitleRows = titleTones(readTrace(refTrace));
headless(refDir, `Enter wait:${MAIN_AT} ${LOAD} shot:${shots}/ref_loaded.pbm`);
const refLoaded = readPbm(`${shots}/ref_loaded.pbm`);
headless(path.join(work, 'ref2'), `Enter wait:${MAIN_AT} F1 wait:500 shot:${shots}/ref_help.pbm`);
const refHelp = readPbm(`${shots}/ref_help.pbm`);
const DEMO = 'F3 D wait:500 Enter wait:500';
headless(refDir, `Enter wait:${MAIN_AT} ${LOAD} ${DEMO} shot:${shots}/ref_demo.pbm`);
const refDemo = readPbm(`${shots}/ref_demo.pbm`);

// ------------------------------------------------------------ the page

const server = siteServer(site);

// The digits of the sheet beside the screen, in the order they are set.
function sheetDigits(page) {
  return page.$$eval('#sheet svg text', ts => ts.map(t => t.textContent).filter(t => /^[0-7]$/.test(t)));
}

// What a test asks of a page: its machine ready, its screen, the canvas.
function pageTools(page) {
  const ready = () => page.evaluate(() => window.tonebook.ready);
  const screen = () => page.evaluate(() => {
    const s = window.tonebook.screen();
    return s && { w: s.w, h: s.h, pixels: Array.from(s.pixels) };
  });
  // Waits until the canvas's last frame is the given screen.
  async function until(want, what) {
    const t0 = Date.now();
    let s = null;
    while (Date.now() - t0 < 30000) {
      s = await screen();
      if (s && differing(s, want) === 0) return;
      await page.waitForTimeout(100);
    }
    throw new Error(`the page never showed ${what} (${s ? differing(s, want) : 'no'} pixels off)`);
  }
  // What the canvas shows, in blocks of 16 x 16 of the card's pixels:
  // each block's brightness against the share of lit pixels in it.
  async function canvasMatches(want) {
    const worst = await page.evaluate(w => {
      const c = document.getElementById('screen');
      const g = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      let lit = 0;  // the phosphor's brightest channel
      for (let i = 0; i < g.length; i += 4) lit = Math.max(lit, g[i], g[i + 1], g[i + 2]);
      let worst = 0;
      for (let by = 0; by < w.h / 16; by++)
        for (let bx = 0; bx < w.w / 16; bx++) {
          let on = 0;
          for (let y = 0; y < 16; y++)
            for (let x = 0; x < 16; x++) on += w.pixels[(by * 16 + y) * w.w + bx * 16 + x] ? 1 : 0;
          const x0 = Math.round(bx * 16 * c.width / w.w), x1 = Math.round((bx + 1) * 16 * c.width / w.w);
          const y0 = Math.round(by * 16 * c.height / w.h), y1 = Math.round((by + 1) * 16 * c.height / w.h);
          let sum = 0, n = 0;
          for (let y = y0; y < y1; y++)
            for (let x = x0; x < x1; x++) {
              const i = (y * c.width + x) * 4;
              sum += Math.max(g[i], g[i + 1], g[i + 2]);
              n++;
            }
          worst = Math.max(worst, Math.abs(sum / n / lit - on / 256));
        }
      return worst;
    }, { w: want.w, h: want.h, pixels: Array.from(want.pixels) });
    assert.ok(worst < 0.12, `the canvas does not show the screen (a block is off by ${worst.toFixed(2)})`);
  }
  return { ready, screen, until, canvasMatches };
}

// A phone: the key guide on the first visit and one tap away after, a tap
// on the key buttons drawn on the screen, a tune composed, played and saved
// with the key bar and the letters field, Play and Stop, mute and volume.
async function phone(browser, url, errors) {
  const context = await browser.newContext({ viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true,
                                             deviceScaleFactor: 2 });
  const page = await context.newPage();
  page.on('pageerror', e => errors.push(e.message));
  page.on('console', m => { if (m.type() === 'error') errors.push(m.text()); });
  const { ready, screen, until } = pageTools(page);
  const tb = (f, a) => page.evaluate(f, a);

  await page.goto(url);
  await ready();
  assert.ok(await page.isVisible('#guide'), 'the key guide is not shown on the first visit');
  assert.match(await page.textContent('#guide'), /F2=SAVE[\s\S]*存盘/);
  await page.screenshot({ path: `${shots}/phone_guide.png` });
  await page.tap('#guide-close');
  assert.ok(!(await page.isVisible('#guide')), 'the key guide does not close');

  const tapKey = code => page.tap(`#keybar button[data-code="${code}"]`);
  await tapKey('Enter');
  await until(refMain, 'the main screen after a tap on the key bar');
  await page.screenshot({ path: `${shots}/phone_main.png` });

  // A tap on the F1 button the program draws presses F1: the help box.
  const box = await page.locator('#screen').boundingBox();
  const dot = (x, y) => [box.x + (x + 0.5) * box.width / 640, box.y + (y + 0.5) * box.height / 400];
  await page.touchscreen.tap(...dot(183, 385));
  await until(refHelp, 'the help box after a tap on the drawn F1 button');
  await tapKey('Escape');
  await until(refMain, 'the main screen after the help box');

  // The runner's tune, tapped on the key bar: the same tones (pitch and
  // length, clicks included) in the same order.
  const before = (await tb(() => window.tonebook.toneLog())).length;
  for (const k of ['Tab', 'Digit1', 'ArrowRight', 'Digit2', 'ArrowRight', 'Digit3', 'Space']) await tapKey(k);
  await page.waitForFunction(() => window.tonebook.playing(), null, { timeout: 20000 });
  await page.waitForFunction(() => !window.tonebook.playing(), null, { timeout: 20000 });
  const tones = rows => rows.map(r => `${r.divisor}/${r.dur_us}`);
  assert.deepEqual(tones((await tb(() => window.tonebook.toneLog())).slice(before)), tones(refRows),
                   'the tune tapped on the key bar does not sound as the runner\'s');

  // Play plays from the score window; Stop stops it and leaves the editor as it was.
  const still = await screen();
  await page.tap('#play');
  await page.waitForFunction(() => window.tonebook.playing(), null, { timeout: 20000 });
  await page.tap('#stop');
  await page.waitForFunction(() => !window.tonebook.playing(), null, { timeout: 20000 });
  await until(still, 'the score after Stop');
  // With nothing playing, Stop types nothing (Esc would leave tonebook).
  await page.tap('#stop');
  assert.match(await page.textContent('#status'), /Nothing is playing/);
  // ... and tonebook still takes keys: the cursor goes right and back.
  await tapKey('ArrowRight');
  await page.waitForFunction(w => {
    const s = window.tonebook.screen();
    return s.pixels.some((v, i) => v !== w[i]);
  }, still.pixels, { timeout: 20000 });
  await tapKey('ArrowLeft');
  await until(still, 'the score after the cursor went right and back');

  // Save with F2 from the key bar and a name typed in the letters field.
  await tapKey('F2');
  // With the save prompt open Play types nothing (the prompt has the keys).
  await page.waitForFunction(() => {  // the prompt's box is on the screen
    const s = window.tonebook.screen();
    let lit = 0;
    for (let y = 180; y <= 220; y++) for (let x = 250; x <= 360; x++) lit += s.pixels[y * s.w + x];
    return lit > 0.4 * 41 * 111;
  }, null, { timeout: 20000 });
  await page.tap('#play');
  assert.match(await page.textContent('#status'), /Play works on the editor's screen/);
  await page.type('#typing', 'tap');
  await page.press('#typing', 'Enter');
  await page.waitForFunction(() => window.tonebook.files().includes('TAP.MUS'), null, { timeout: 20000 });
  await tb(() => window.tonebook.stored());
  const saved = Buffer.from(await tb(() => Array.from(FS.readFile('/c/TAP.MUS'))));
  assert.ok(saved.equals(refSong), 'the score saved from the phone differs from the runner\'s');

  // Mute and volume are the page's loudness.
  await page.tap('#mute');
  assert.equal((await tb(() => window.tonebook.audio())).gain, 0, 'mute leaves the sound on');
  await page.tap('#mute');
  await page.locator('#volume').evaluate(el => { el.value = '20'; el.dispatchEvent(new Event('input')); });
  assert.ok(Math.abs((await tb(() => window.tonebook.audio())).gain - 0.2) < 1e-6, 'the volume does not set the loudness');

  // The guide stays closed on the next visit, one tap away.
  await page.reload();
  await ready();
  assert.ok(!(await page.isVisible('#guide')), 'the key guide shows again after it was closed');
  await page.tap('#guide-open');
  assert.ok(await page.isVisible('#guide'), 'the key guide does not open');
  await context.close();
}

// A score sent as a link: the fragment holds it (at most 300 characters for
// a one-page song, 4,000 for a full 24-page score); opened in a fresh
// browser it is on C:, the same bytes; replacing another score asks first;
// a damaged or foreign fragment changes nothing and says so.
async function links(browser, url, songLink, errors) {
  const context = await browser.newContext({ viewport: { width: 1100, height: 700 } });
  const page = await context.newPage();
  page.on('pageerror', e => errors.push(e.message));
  page.on('console', m => { if (m.type() === 'error') errors.push(m.text()); });
  const { ready } = pageTools(page);
  const note = () => page.textContent('#files-note');
  const file = name => page.evaluate(n => Array.from(FS.readFile('/c/' + n)), name).then(Buffer.from);
  const open = async link => {
    if (page.url() !== 'about:blank') await page.evaluate(() => { document.getElementById('files-note').textContent = ''; });
    await page.goto(link);
    await page.waitForFunction(() => document.getElementById('files-note').textContent !== '', null, { timeout: 20000 });
  };
  await page.goto(songLink);
  await ready();
  await page.evaluate(() => window.tonebook.stored());
  assert.deepEqual(await page.evaluate(() => window.tonebook.files()), ['SONG.MUS']);
  assert.ok((await file('SONG.MUS')).equals(refSong), 'the link\'s score differs from the one sent');
  assert.match(await note(), /on C: as SONG\.MUS/);
  assert.ok(!page.url().includes('#'), 'the link\'s fragment stays after it was opened');

  // Another score under the same name: the link asks, and a "no" keeps it.
  const twinkle = fs.readFileSync(path.join(songsDir, 'TWINKLE.MUS'));
  await page.evaluate(b => FS.writeFile('/c/SONG.MUS', new Uint8Array(b)), Array.from(twinkle));
  let asked = 0;
  page.once('dialog', d => { asked++; d.dismiss(); });
  await open(songLink);
  assert.equal(asked, 1, 'the link replaced a score without asking');
  assert.ok((await file('SONG.MUS')).equals(twinkle), 'a "no" did not keep the score');
  page.once('dialog', d => { asked++; d.accept(); });
  await open(songLink);
  assert.equal(asked, 2);
  assert.ok((await file('SONG.MUS')).equals(refSong), 'a "yes" did not replace the score');

  // Damaged and foreign fragments: a message, nothing stored.
  const data = songLink.slice(songLink.lastIndexOf('.') + 1);
  const flipped = data.slice(0, 10) + (data[10] === 'A' ? 'B' : 'A') + data.slice(11);
  for (const bad of [songLink.replace(data, flipped), songLink.replace(data, data.slice(0, 20)),
                     url + '#tb1.SONG.@@@@', url + '#chapter-2', url + '#tb1.' + 'A'.repeat(9000)]) {
    await open(bad);
    assert.match(await note(), /no score that can be opened.*nothing was stored/, `no clear message for ${bad.slice(0, 80)}`);
    assert.deepEqual(await page.evaluate(() => window.tonebook.files()), ['SONG.MUS']);
    assert.ok((await file('SONG.MUS')).equals(refSong), 'a damaged link changed the score');
  }

  // A full 24-page score: every cell a note of its own.
  const full = Buffer.alloc(3458);
  full[0] = 0xCD;
  full[1] = 0xAB;
  let seed = 12345;
  for (let i = 0; i < 1728; i++) {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    const d = 1 + (seed >> 8) % 7, oct = 1 + (seed >> 12) % 3;
    full[2 + 2 * i] = d | (oct << 4) | ((seed >> 16) & 1 ? 0x40 : 0) | ((seed >> 17) & 1 && d !== 3 && d !== 7 ? 0x80 : 0);
  }
  await page.evaluate(b => FS.writeFile('/c/FULL.MUS', new Uint8Array(b)), Array.from(full));
  const fullLink = await page.evaluate(() => window.tonebook.link('FULL.MUS'));
  const fragment = fullLink.slice(fullLink.indexOf('#') + 1);
  assert.ok(fragment.length <= 4000, `a full score's link holds ${fragment.length} characters`);
  console.log(`link fragments: ${songLink.length - songLink.indexOf('#') - 1} characters for a one-page song, ` +
              `${fragment.length} for a full 24-page score`);
  await page.evaluate(() => FS.unlink('/c/FULL.MUS'));
  await open(fullLink);
  assert.ok((await file('FULL.MUS')).equals(full), 'the full score came back otherwise');
  await context.close();
}

// Offline: after one visit the service worker has the page, and with the
// network off a reload reaches the title, which plays its tune; the
// browser finds the page installable (manifest, icons, worker).
async function offline(browser, url, errors) {
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
  const page = await context.newPage();
  page.on('pageerror', e => errors.push(e.message));
  page.on('console', m => { if (m.type() === 'error') errors.push(m.text()); });
  const { ready } = pageTools(page);
  await page.goto(url);
  await ready();
  await page.evaluate(() => navigator.serviceWorker.ready);
  await page.waitForFunction(() => !!navigator.serviceWorker.controller, null, { timeout: 20000 });
  const cdp = await context.newCDPSession(page);
  const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
  // (A test's browser context is a private window, where nothing installs.)
  assert.deepEqual(installabilityErrors.filter(e => e.errorId !== 'in-incognito'), [],
                   'the browser would not install the page');
  const icons = await page.evaluate(async () => {
    const m = await (await fetch('manifest.webmanifest')).json();
    return Promise.all(m.icons.map(i => new Promise(res => {
      const img = new Image();
      img.onload = () => res(`${img.naturalWidth}x${img.naturalHeight}`);
      img.onerror = () => res('unreadable');
      img.src = i.src;
    }).then(got => [i.sizes, got])));
  });
  for (const [want, got] of icons) assert.equal(got, want, 'an icon is not the size its manifest says');

  await context.setOffline(true);
  await page.reload();
  await ready();
  await page.evaluate(t => window.tonebook.keys(`wait:${t} shot:title`, { from_us: 0 }), TITLE_AT);
  const title = await page.evaluate(() => {
    const s = window.tonebook.shot('title');
    return { w: s.w, h: s.h, pixels: Array.from(s.pixels) };
  });
  assert.equal(differing(title, refTitle), 0, 'offline, the title screen differs from the runner\'s');
  assert.deepEqual(titleTones(await page.evaluate(() => window.tonebook.toneLog())), refTitleRows,
                   'offline, the title\'s tune differs from the runner\'s');
  assert.ok(refTitleRows.length > 3, 'the title played too little');
  await context.close();
}

async function main() {
  await new Promise(r => server.listen(0, '127.0.0.1', r));
  const url = `http://127.0.0.1:${server.address().port}/index.html?clock=0`;
  const browser = await chromium.launch({
    executablePath: findChromium(),
    args: ['--disable-background-networking', '--disable-component-update', '--disable-sync',
           '--no-first-run', '--disable-quic'],
  });
  try {
    const context = await browser.newContext({ viewport: { width: 1100, height: 700 }, acceptDownloads: true });
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', e => errors.push(e.message));
    page.on('console', m => { if (m.type() === 'error') errors.push(m.text()); });

    const { ready, until, canvasMatches } = pageTools(page);

    // The title screen, taken at the same machine time as the runner's.
    await page.goto(url);
    await ready();
    await page.evaluate(t => window.tonebook.keys(`wait:${t} shot:title`, { from_us: 0 }), TITLE_AT);
    const title = await page.evaluate(() => {
      const s = window.tonebook.shot('title');
      return { w: s.w, h: s.h, pixels: Array.from(s.pixels) };
    });
    assert.equal(differing(title, refTitle), 0, 'the title screen differs from the runner\'s');
    await page.screenshot({ path: `${shots}/page_title.png` });
    await page.click('#guide-close');

    // A key on the page (the browser's own event) ends the title.
    await page.keyboard.press('Enter');
    await until(refMain, 'the main screen');
    await canvasMatches(refMain);
    await page.screenshot({ path: `${shots}/page_main.png` });

    // Three notes typed and played: the same tones at the same machine times.
    const { start_us } = await page.evaluate(k => window.tonebook.keys(k), COMPOSE);
    const rows = from(await page.evaluate(() => window.tonebook.toneLog()), start_us);
    assert.ok(refRows.length > 10, 'the runner played too little');
    assert.deepEqual(rows, refRows, 'the page\'s tones differ from the runner\'s');
    const audio = await page.evaluate(() => window.tonebook.audio());
    assert.equal(audio.state, 'running', 'the page has no sound');
    assert.ok(audio.samples >= 48000, `too little sound went out (${audio.samples} samples)`);
    await page.screenshot({ path: `${shots}/page_played.png` });

    // F2 saves through the browser's keys; the file goes to the browser's storage.
    await page.keyboard.press('F2');
    await page.keyboard.type('SONG');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => window.tonebook.files().includes('SONG.MUS'), null, { timeout: 20000 });
    await page.evaluate(() => window.tonebook.stored());
    const saved = Buffer.from(await page.evaluate(() => Array.from(FS.readFile('/c/SONG.MUS'))));
    assert.ok(saved.equals(refSong), 'the saved score differs from the runner\'s');
    // The sheet beside the screen: the saved score's digits in order.
    await page.waitForFunction(() => document.getElementById('sheet').dataset.score === 'C:SONG.MUS', null, { timeout: 30000 });
    assert.deepEqual(await sheetDigits(page), ['1', '2', '3'], 'the sheet does not show the saved score');
    await page.screenshot({ path: `${shots}/page_sheet.png` });
    const [download] = await Promise.all([page.waitForEvent('download'),
                                          page.click('button[data-file="SONG.MUS"]')]);
    assert.equal(download.suggestedFilename(), 'SONG.MUS');
    assert.ok(fs.readFileSync(await download.path()).equals(refSong), 'the downloaded score differs');
    // ... and in every other format: the bytes tbconv writes for the same file.
    const [sheetFile] = await Promise.all([page.waitForEvent('download', { timeout: 30000 }),
                                           page.click('button[data-export=".svg"][data-score="SONG.MUS"]')]);
    assert.equal(sheetFile.suggestedFilename(), 'SONG.svg');
    const sheetSvg = fs.readFileSync(await sheetFile.path(), 'utf8');
    assert.deepEqual([...sheetSvg.matchAll(/<text[^>]*>([^<]*)<\/text>/g)].map(m => m[1]).filter(t => /^[0-7]$/.test(t)),
                     ['1', '2', '3'], 'the sheet downloaded as SVG does not hold the score');
    for (const ext of ['.mid', '.txt', '.musicxml', '.wav']) {
      const ref = path.join(work, 'SONG' + ext);
      tbconv([path.join(refDir, 'SONG.MUS'), '-o', ref]);
      const [got] = await Promise.all([page.waitForEvent('download', { timeout: 30000 }),
                                       page.click(`button[data-export="${ext}"][data-score="SONG.MUS"]`)]);
      assert.equal(got.suggestedFilename(), 'SONG' + ext);
      assert.ok(fs.readFileSync(await got.path()).equals(fs.readFileSync(ref)), `the ${ext} differs from tbconv's`);
    }

    // ... and as a link: a one-page song in at most 300 characters of fragment.
    await page.click('button[data-link="SONG.MUS"]');
    const songLink = await page.inputValue('#files-note input.link');
    assert.ok(songLink.startsWith(url.replace(/\?.*$/, '') + '#'), `the link ${songLink} is not the page's`);
    const songFragment = songLink.slice(songLink.indexOf('#') + 1);
    assert.ok(songFragment.length <= 300, `a one-page song's link holds ${songFragment.length} characters`);

    // After a reload the score is still on C: and F3 loads it.
    await page.reload();
    await ready();
    assert.deepEqual(await page.evaluate(() => window.tonebook.files()), ['SONG.MUS']);
    await page.keyboard.press('Space');
    await until(refMain, 'the main screen after the reload');
    await page.evaluate(k => window.tonebook.keys(k), LOAD);
    await until(refLoaded, 'the loaded score');
    await canvasMatches(refLoaded);
    await page.screenshot({ path: `${shots}/page_loaded.png` });

    // The demo songs are drive D:: F3, D, Enter loads the first; they cannot be changed.
    await page.evaluate(k => window.tonebook.keys(k), DEMO);
    await until(refDemo, 'the demo song loaded from D:');
    const demo = await page.evaluate(() => {
      let written = false;
      try { FS.writeFile('/songs/FRERE.MUS', 'x'); written = true; } catch (e) { /* refused */ }
      try { FS.writeFile('/songs/NEW.MUS', 'x'); written = true; } catch (e) { /* refused */ }
      return { written, names: FS.readdir('/songs').filter(n => n[0] !== '.').sort() };
    });
    assert.equal(demo.written, false, 'a demo song could be written');
    // ... and the sheet is the loaded song's, its digits those of tbconv's PDF (as pdftotext reads them).
    await page.waitForFunction(() => document.getElementById('sheet').dataset.score === 'D:FRERE.MUS', null, { timeout: 30000 });
    const framePdf = path.join(work, 'FRERE.pdf');
    tbconv([path.join(songsDir, 'FRERE.MUS'), '-o', framePdf]);
    const pdfDigits = execFileSync('pdftotext', ['-layout', framePdf, '-'], { encoding: 'utf8' })
      .split(/\s+/).filter(t => /^[0-7]$/.test(t));
    assert.ok(pdfDigits.length > 20);
    assert.deepEqual(await sheetDigits(page), pdfDigits, 'the page\'s sheet differs from tbconv\'s');
    assert.deepEqual(demo.names, fs.readdirSync(songsDir).filter(n => /\.MUS$/.test(n)).sort());

    // A score from the user's disk comes onto C: under a DOS name; a file
    // that is no score is refused with a message and nothing copied.
    await page.setInputFiles('#open-file', { name: 'my tune.mus', mimeType: 'application/octet-stream', buffer: refSong });
    await page.waitForFunction(() => window.tonebook.files().includes('MY_TUNE.MUS'), null, { timeout: 10000 });
    const copied = Buffer.from(await page.evaluate(() => Array.from(FS.readFile('/c/MY_TUNE.MUS'))));
    assert.ok(copied.equals(refSong), 'the opened file did not arrive whole');
    const note = () => page.textContent('#files-note');
    for (const [file, says] of [[{ name: 'notes.mus', buffer: Buffer.from('do re mi') }, /not a tonebook score/],
                                [{ name: 'notes.txt', buffer: Buffer.from('do re mi') }, /could not be read: .*Nothing was copied/],
                                [{ name: 'photo.png', buffer: Buffer.from('PNG') }, /not a score the page reads/]]) {
      await page.evaluate(() => { document.getElementById('files-note').textContent = ''; });
      await page.setInputFiles('#open-file', { mimeType: 'application/octet-stream', ...file });
      await page.waitForFunction(() => document.getElementById('files-note').textContent !== '' &&
                                       !/^Reading/.test(document.getElementById('files-note').textContent));
      assert.match(await note(), says);
    }
    assert.deepEqual(await page.evaluate(() => window.tonebook.files()), ['MY_TUNE.MUS', 'SONG.MUS']);

    // A save over SONG.MUS: at no moment is the name missing from drive C:
    // (the browser's storage keeps the state it last saw), and only the
    // scores are left. Then what a save cut off by a closed tab leaves (a
    // temporary file and the drive's journal of it) goes at the next start.
    await page.evaluate(() => {
      window.saveWatch = { gone: 0, renames: 0 };
      for (const op of ['unlink', 'rename', 'close']) {
        const f = FS[op];
        FS[op] = function () {
          const r = f.apply(this, arguments);
          if (op === 'rename') window.saveWatch.renames++;
          if (!FS.analyzePath('/c/SONG.MUS').exists) window.saveWatch.gone++;
          return r;
        };
      }
    });
    await page.evaluate(() => window.tonebook.keys('F2 "C:SONG" Enter wait:500'));
    await page.waitForFunction(() => window.saveWatch.renames > 0, null, { timeout: 20000 });
    await page.evaluate(() => window.tonebook.stored());
    const over = await page.evaluate(() => ({
      watch: window.saveWatch, size: FS.stat('/c/SONG.MUS').size,
      names: FS.readdir('/c').filter(n => n !== '.' && n !== '..').sort() }));
    assert.equal(over.watch.gone, 0, 'SONG.MUS was missing from C: during the save over it');
    assert.equal(over.size, 3458);
    assert.deepEqual(over.names, ['MY_TUNE.MUS', 'SONG.MUS'], 'the save left files behind');
    await page.evaluate(() => {
      FS.writeFile('/c/0A0B0C0D', new Uint8Array(3458));
      FS.writeFile('/c/.dostemp-42', '?0A0B0C0D\n+7 0A0B0C0D\n');
    });
    await page.evaluate(() => window.tonebook.stored());
    await page.reload();
    await ready();
    const left = await page.evaluate(() => FS.readdir('/c').filter(n => n !== '.' && n !== '..').sort());
    assert.deepEqual(left, ['MY_TUNE.MUS', 'SONG.MUS'], 'the next start left the cut-off save\'s files');
    await page.keyboard.press('Space');
    await until(refMain, 'the main screen after the start that cleaned up');

    // Music from other programs becomes the .MUS tbconv makes of it, with
    // tbconv's report of what the grid lost, measure by measure.
    const imports = [
      [path.join(__dirname, '../convert/data/dotted.musicxml'), 'DOTTED.MUS'],
      [path.join(songsDir, 'TWINKLE.TXT'), 'TWINKLE.MUS'],
    ];
    const frereMid = path.join(work, 'frere.mid'), molihuaMxl = path.join(work, 'molihua.mxl');
    tbconv([path.join(songsDir, 'FRERE.MUS'), '-o', frereMid]);
    tbconv([path.join(songsDir, 'MOLIHUA.MUS'), '-o', molihuaMxl]);
    imports.push([frereMid, 'FRERE.MUS'], [molihuaMxl, 'MOLIHUA.MUS']);
    for (const [input, name] of imports) {
      const ref = path.join(work, 'ref-' + name);
      const warnings = tbconvWarnings(input, ref);
      const base = path.basename(input);
      await page.evaluate(() => { document.getElementById('files-note').textContent = ''; });
      await page.setInputFiles('#open-file', { name: base, mimeType: 'application/octet-stream', buffer: fs.readFileSync(input) });
      await page.waitForFunction(n => window.tonebook.files().includes(n), name, { timeout: 30000 });
      await page.evaluate(() => window.tonebook.stored());
      const made = Buffer.from(await page.evaluate(n => Array.from(FS.readFile('/c/' + n)), name));
      assert.ok(made.equals(fs.readFileSync(ref)), `${base} did not become the .MUS tbconv makes`);
      const report = await page.$$eval('#files-note ul.report li', lis => lis.map(l => l.textContent));
      assert.deepEqual(report, warnings, `the page's report of ${base} is not tbconv's`);
      if (name === 'DOTTED.MUS') assert.ok(report.some(w => /^measure 2: needs 7 cells/.test(w)), 'no report of the measures');
    }

    // Managing C:: a name there already is replaced only when the user says
    // so; more than the picker's 19 scores are warned of; Delete asks.
    const songNow = () => page.evaluate(() => Array.from(FS.readFile('/c/SONG.MUS'))).then(Buffer.from);
    const kept = await songNow();
    page.once('dialog', d => d.dismiss());
    await page.setInputFiles('#open-file', { name: 'song.mus', mimeType: 'application/octet-stream',
                                             buffer: fs.readFileSync(path.join(songsDir, 'TWINKLE.MUS')) });
    await page.waitForFunction(() => /stays as it was/.test(document.getElementById('files-note').textContent));
    assert.ok((await songNow()).equals(kept), 'an import replaced a score without asking');
    const before = await page.evaluate(() => window.tonebook.files());
    await page.evaluate(n => { for (let i = 0; i < n; i++) FS.writeFile(`/c/EXTRA${i}.MUS`, FS.readFile('/c/SONG.MUS')); },
                        20 - before.length);
    await page.setInputFiles('#open-file', { name: 'last.mus', mimeType: 'application/octet-stream', buffer: refSong });
    await page.waitForFunction(() => /C: holds 21 scores/.test(document.getElementById('drive-note').textContent));
    assert.match(await page.textContent('#drive-note'), /picker shows only 19/);
    for (const n of ['LAST.MUS', 'EXTRA0.MUS']) {
      page.once('dialog', d => d.accept());
      await page.click(`button[data-delete="${n}"]`);
      await page.waitForFunction(x => !window.tonebook.files().includes(x), n);
    }
    assert.equal(await page.textContent('#drive-note'), '', 'the warning stays with 19 scores');
    page.once('dialog', d => d.dismiss());
    await page.click('button[data-delete="SONG.MUS"]');
    assert.ok((await page.evaluate(() => window.tonebook.files())).includes('SONG.MUS'), 'Delete did not ask');
    await page.evaluate(() => { for (const n of FS.readdir('/c')) if (/^(EXTRA|DOTTED|TWINKLE|FRERE|MOLIHUA)/.test(n)) FS.unlink('/c/' + n); });
    await page.evaluate(() => window.tonebook.stored());

    // A script whose keys end tonebook is used up then, though its last wait
    // never comes (machine time stands still once the programs have ended).
    const ended = await Promise.race([
      page.evaluate(() => window.tonebook.keys('Esc wait:500 Enter wait:1000')),
      page.waitForTimeout(20000).then(() => 'never')]);
    assert.equal(ended.ended, true, `the script that ended tonebook was never used up (${JSON.stringify(ended)})`);
    assert.match(await page.textContent('#status'), /tonebook has ended/);
    await assert.rejects(page.evaluate(() => window.tonebook.keys('Enter')), /has ended/);

    await phone(browser, url, errors);
    await links(browser, url, songLink, errors);
    await offline(browser, url, errors);

    assert.deepEqual(errors, [], 'the page reported errors');
  } finally {
    await browser.close();
    server.close();
  }
}

main().then(() => console.log('the page works as the runner does'), e => {
  console.error(e && e.stack || e);
  process.exit(1);
});
