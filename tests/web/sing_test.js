// "Sing or play" in headless Chromium, its microphone the browser's fake
// capture device playing a WAV this test writes: a known tune becomes a
// score on C: that holds the tune's notes (read back by tbconv and midicsv)
// under a name no score of the user's has, its sheet beside the screen; the
// page's ear hears the take as tbconv hears it; noise and a refused
// microphone get their message and write nothing; a browser without
// AudioWorklet records too. The ear is fetched only when the button is
// first pressed (the bytes before and after are printed), and kept for
// offline use from then on.
//
// usage: node sing_test.js SITE_DIR TBCONV WORK_DIR
// (NODE_PATH holds playwright-core; CHROMIUM may name the browser.)
'use strict';

const assert = require('assert/strict');
const { execFileSync, spawnSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const { chromium } = require('playwright-core');
const { siteServer, findChromium } = require('./site');

const [site, tbconv, work] = process.argv.slice(2).map(a => path.resolve(a));
fs.rmSync(work, { recursive: true, force: true });
fs.mkdirSync(work, { recursive: true });

// ------------------------------------------------------------ the sounds the microphone hears

const RATE = 48000;
function writeWav(file, x) {
  const b = Buffer.alloc(44 + 2 * x.length);
  b.write('RIFF', 0); b.writeUInt32LE(36 + 2 * x.length, 4); b.write('WAVE', 8);
  b.write('fmt ', 12); b.writeUInt32LE(16, 16); b.writeUInt16LE(1, 20); b.writeUInt16LE(1, 22);
  b.writeUInt32LE(RATE, 24); b.writeUInt32LE(RATE * 2, 28); b.writeUInt16LE(2, 32); b.writeUInt16LE(16, 34);
  b.write('data', 36); b.writeUInt32LE(2 * x.length, 40);
  for (let i = 0; i < x.length; i++) b.writeInt16LE(Math.round(Math.max(-1, Math.min(1, x[i])) * 32767), 44 + 2 * i);
  fs.writeFileSync(file, b);
}

// "Frère Jacques"'s first bars at 100 quarters a minute, a reedy tone (five
// harmonics, a short attack, a slight decay, a breath between notes), with
// silence before and after: the fake device plays the file over and over,
// so a take that starts anywhere in the silence holds the tune whole.
const TUNE = [[60, 1], [62, 1], [64, 1], [60, 1], [60, 1], [62, 1], [64, 1], [60, 1], [64, 1], [65, 1], [67, 2]];
const DIGITS = ['1', '2', '3', '1', '1', '2', '3', '1', '3', '4', '5'];
const BEAT = 0.6, LEAD = 1.0, TAIL = 3.0;
function tune() {
  const beats = TUNE.reduce((s, [, b]) => s + b, 0);
  const x = new Float32Array(Math.round((LEAD + beats * BEAT + TAIL) * RATE));
  let t = LEAD;
  for (const [midi, b] of TUNE) {
    const hz = 440 * Math.pow(2, (midi - 69) / 12), len = b * BEAT - 0.06, at = Math.round(t * RATE);
    for (let i = 0; i < len * RATE; i++) {
      const s = i / RATE;
      const env = Math.min(1, s / 0.01) * Math.min(1, (len - s) / 0.02) * Math.exp(-0.8 * s);
      let v = 0;
      for (let k = 1; k <= 5; k++) v += Math.sin(2 * Math.PI * hz * k * s) / k;
      x[at + i] += 0.3 * env * v;
    }
    t += b * BEAT;
  }
  return x;
}
// White noise: no melody in it.
function noise() {
  const x = new Float32Array(4 * RATE);
  let seed = 12345;
  for (let i = 0; i < x.length; i++) {
    seed = (seed * 1103515245 + 12345) >>> 0;
    x[i] = 0.3 * (seed / 2147483648 - 1);
  }
  return x;
}
const tuneWav = path.join(work, 'tune.wav'), noiseWav = path.join(work, 'noise.wav');
const tuneSamples = tune();
writeWav(tuneWav, tuneSamples);
writeWav(noiseWav, noise());

// The pitches of a score, as tbconv writes it to MIDI and midicsv reads it.
function pitches(mus) {
  const mid = mus.replace(/\.MUS$/i, '.mid');
  execFileSync(tbconv, [mus, '-o', mid], { stdio: ['ignore', 'ignore', 'pipe'], timeout: 60000 });
  return execFileSync('midicsv', [mid], { encoding: 'utf8' }).split('\n')
    .map(l => l.split(',').map(f => f.trim()))
    .filter(f => f[2] === 'Note_on_c' && Number(f[5]) > 0).map(f => Number(f[4]));
}
// What tbconv says of a recording: its status and its lines without "tbconv: ".
function tbconvHears(wav, mus) {
  const r = spawnSync(tbconv, [path.basename(wav), '-o', mus], { cwd: path.dirname(wav), encoding: 'utf8', timeout: 120000 });
  return { status: r.status, lines: r.stderr.split('\n').filter(l => l).map(l => l.replace(/^tbconv: /, '')) };
}

// ------------------------------------------------------------ the page

const server = siteServer(site);

function launch(wav) {
  return chromium.launch({
    executablePath: findChromium(),
    args: ['--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run',
           '--disable-quic', '--use-fake-device-for-media-stream', `--use-file-for-fake-audio-capture=${wav}`,
           '--autoplay-policy=no-user-gesture-required'],
  });
}

// A fresh page on the site, its errors collected; the service worker kept
// out unless asked for, so that every byte the page loads is its own fetch.
async function open(browser, url, grant, worker, init) {
  const context = await browser.newContext({ viewport: { width: 1200, height: 800 }, acceptDownloads: true,
                                             serviceWorkers: worker ? 'allow' : 'block',
                                             permissions: grant ? ['microphone'] : [] });
  if (init) await context.addInitScript(init);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', e => errors.push(e.message));
  page.on('console', m => { if (m.type() === 'error') errors.push(m.text()); });
  await page.goto(url);
  await page.evaluate(() => window.tonebook.ready);
  if (await page.isVisible('#guide')) await page.click('#guide-close');
  return { context, page, errors };
}

// The files the page has fetched so far, with their sizes.
function fetched(page) {
  return page.evaluate(() => performance.getEntriesByType('navigation').concat(performance.getEntriesByType('resource'))
    .map(e => ({ name: new URL(e.name).pathname.replace(/^.*\//, '') || 'index.html', bytes: e.encodedBodySize })));
}
const total = list => list.reduce((s, e) => s + e.bytes, 0);

// One take: the button pressed, as many samples as the fake device's file
// holds recorded (counted by the page, not timed), the button pressed again;
// resolves once the take has been heard.
async function takeOnce(page, seconds) {
  await page.click('#sing');
  // (Or a message that there is no take.)
  await page.waitForFunction(n => {
    const s = window.tonebook.singer();
    if (s && s.state().recording) return s.state().samples >= n * s.state().rate;
    return /could not|refused|no microphone/i.test(document.getElementById('sing-note').textContent);
  }, seconds, { timeout: 60000, polling: 100 });
  assert.equal(await page.getAttribute('#sing', 'aria-pressed'), 'true',
               'no take: ' + await page.textContent('#sing-note'));
  await page.click('#sing');
  await page.waitForFunction(() => !window.tonebook.singer().state().recording && !window.tonebook.singer().state().busy,
                             null, { timeout: 60000, polling: 100 });
}
// Where a take's sound stops dead and comes back as loud: the browser's
// capture path fills a buffer it lost under load with zeros (10 ms of them
// in the takes seen), which splits a note in two. The tune's own breaths
// are 60 ms of silence, faded out and in; no microphone gives exact zeros
// in a note. Loud is looked for over 5 ms each side, more than a period of
// the tune's lowest note: the millisecond before a gap can be a quiet
// stretch of the wave, and a gap missed so makes the tune's notes wrong.
function dropouts(wav) {
  const n = (wav.length - 44) >> 1, rate = wav.readUInt32LE(24), at = i => wav.readInt16LE(44 + 2 * i);
  const ms = Math.round(rate / 1000);
  const loud = (a, b) => { let m = 0; for (let i = Math.max(0, a); i < Math.min(n, b); i++) m = Math.max(m, Math.abs(at(i))); return m > 3277; };
  const gaps = [];
  for (let i = 0, run = 0; i < n; i++) {
    run = at(i) === 0 ? run + 1 : 0;
    if (run === 2 * ms) {
      let end = i;
      while (end < n && at(end) === 0) end++;
      const from = i - run + 1;
      if (end - from <= 40 * ms && loud(from - 5 * ms, from) && loud(end, end + 5 * ms)) gaps.push((from / rate).toFixed(3));
    }
  }
  return gaps;
}
async function lastTake(page, file) {
  const bytes = await page.evaluate(() => Array.from(window.tonebook.singer().lastTake()));
  fs.writeFileSync(file, Buffer.from(bytes));
}

async function main() {
  await new Promise(r => server.listen(0, '127.0.0.1', r));
  const url = `http://127.0.0.1:${server.address().port}/index.html?clock=0`;
  const loopSeconds = tuneSamples.length / RATE;

  // A tune: a score on C:, under a name no score there has.
  let browser = await launch(tuneWav);
  try {
    const { context, page, errors } = await open(browser, url, true);
    const before = await fetched(page);
    assert.ok(!before.some(e => /^(ear|sing)/.test(e.name)), 'the page fetched the ear before the button was pressed');
    // A score of the user's named as the first take would be.
    const users = Buffer.from(await page.evaluate(() => Array.from(FS.readFile('/songs/FRERE.MUS'))));
    await page.evaluate(b => { FS.writeFile('/c/SONG1.MUS', new Uint8Array(b)); }, Array.from(users));

    await takeOnce(page, loopSeconds + 0.5);
    const take = path.join(work, 'take.wav'), ref = path.join(work, 'ref.MUS');
    await lastTake(page, take);
    await page.waitForFunction(() => window.tonebook.files().includes('SONG2.MUS'), null, { timeout: 30000 });
    // A take the capture device dropped sound from is taken again (with
    // the page's score of it removed): the tune's notes are asked of a
    // take that holds them.
    for (let again = 1, gaps; (gaps = dropouts(fs.readFileSync(take))).length; again++) {
      assert.ok(again <= 3, `the capture device dropped sound from every take (at ${gaps.join(', ')} s)`);
      console.log(`the capture device dropped sound at ${gaps.join(', ')} s; taking again`);
      await page.evaluate(() => { FS.unlink('/c/SONG2.MUS'); return window.tonebook.stored(); });
      await takeOnce(page, loopSeconds + 0.5);
      await lastTake(page, take);
      await page.waitForFunction(() => window.tonebook.files().includes('SONG2.MUS'), null, { timeout: 30000 });
    }
    const after = await fetched(page);
    const loaded = after.filter(e => !before.some(b => b.name === e.name));
    const ear = loaded.filter(e => /^(ear|sing)/.test(e.name)), sheet = loaded.filter(e => !ear.includes(e));
    const list = l => l.map(e => e.name + ' ' + e.bytes).join(', ');
    console.log(`bytes loaded: ${total(before)} before "sing or play"; at the first press ${total(ear)} for the ` +
                `recorder and the ear (${list(ear)})` + (sheet.length ? `, ${total(sheet)} for the sheet (${list(sheet)})` : ''));
    assert.ok(ear.some(e => e.name === 'ear.wasm'), 'the ear was not fetched at the press');

    await page.evaluate(() => window.tonebook.stored());
    const readC = n => page.evaluate(x => Array.from(FS.readFile('/c/' + x)), n).then(Buffer.from);
    assert.ok((await readC('SONG1.MUS')).equals(users), 'the take replaced a score of the user\'s');
    const made = path.join(work, 'SONG2.MUS');
    fs.writeFileSync(made, await readC('SONG2.MUS'));
    assert.match(await page.textContent('#sing-note'), /Made C:\\SONG2\.MUS from the take/);
    assert.deepEqual(pitches(made), TUNE.map(([m]) => m), 'the score on C: does not hold the tune\'s notes');

    // The page's ear hears the take as tbconv hears it.
    assert.equal(tbconvHears(take, ref).status, 0);
    assert.ok(fs.readFileSync(made).equals(fs.readFileSync(ref)), 'the page heard the take otherwise than tbconv');

    // Its sheet beside the screen, the tune's digits in order.
    await page.waitForFunction(() => document.getElementById('sheet').dataset.score === 'C:SONG2.MUS', null,
                               { timeout: 30000 });
    const digits = await page.$$eval('#sheet svg text', ts => ts.map(t => t.textContent).filter(t => /^[0-7]$/.test(t)));
    assert.deepEqual(digits, DIGITS, 'the sheet does not show the tune');

    // The melody as heard, in its key and metre: the text tbconv writes of
    // the take, and its sheet.
    const heardWav = path.join(work, 'SONG2.wav'), heardTxt = path.join(work, 'SONG2.txt');
    fs.copyFileSync(take, heardWav);
    assert.equal(tbconvHears(heardWav, heardTxt).status, 0);
    const key = /(1=\S+) (\d+\/\d+)/.exec(fs.readFileSync(heardTxt, 'utf8'));
    assert.ok(key, 'tbconv\'s text of the take has no key and metre');
    assert.match(await page.textContent('#sing-note p.heard'), new RegExp(`^Heard as ${key[1]}, ${key[2]}, ♩ = \\d+`));
    const downloaded = async label => {
      const [d] = await Promise.all([page.waitForEvent('download', { timeout: 30000 }),
                                     page.click(`#sing-note p.heard button:text-is("${label}")`)]);
      return [d.suggestedFilename(), fs.readFileSync(await d.path())];
    };
    const [textName, text] = await downloaded('Text');
    assert.equal(textName, 'SONG2.txt');
    assert.ok(text.equals(fs.readFileSync(heardTxt)), 'the text as heard is not tbconv\'s');
    const [sheetName, heardSheet] = await downloaded('Sheet');
    assert.equal(sheetName, 'SONG2.svg');
    assert.deepEqual([...heardSheet.toString('utf8').matchAll(/<text[^>]*>([0-7])<\/text>/g)].map(m => m[1]), DIGITS,
                     'the sheet as heard does not hold the tune');
    await page.screenshot({ path: path.join(work, 'sung.png'), fullPage: true });
    assert.deepEqual(errors, [], 'the page reported errors');
    await context.close();

    // A microphone refused: a message, nothing on C:.
    const refused = await open(browser, url, false);
    const was = await refused.page.evaluate(() => window.tonebook.files());
    await refused.page.click('#sing');
    await refused.page.waitForFunction(() => /microphone was refused/.test(document.getElementById('sing-note').textContent),
                                       null, { timeout: 30000 });
    assert.equal(await refused.page.getAttribute('#sing', 'aria-pressed'), 'false');
    assert.deepEqual(await refused.page.evaluate(() => window.tonebook.files()), was);
    assert.deepEqual(refused.errors, []);
    await refused.context.close();
  } finally {
    await browser.close();
  }

  // Noise: tbconv's refusal, nothing on C:; the same offline, the ear kept
  // by the service worker since it was first fetched.
  browser = await launch(noiseWav);
  try {
    const { context, page, errors } = await open(browser, url, true, true);
    await page.waitForFunction(() => !!navigator.serviceWorker.controller, null, { timeout: 30000 });
    const was = await page.evaluate(() => window.tonebook.files());
    const refusal = async () => {
      const m = /^The take gives no score: (.*)\. Nothing was written to C:\.$/.exec(await page.textContent('#sing-note'));
      assert.ok(m, 'no refusal on the page');
      return m[1];
    };
    await takeOnce(page, 2);
    const take = path.join(work, 'noise-take.wav');
    await lastTake(page, take);
    const ref = tbconvHears(take, path.join(work, 'noise.MUS'));
    assert.equal(ref.status, 1, 'tbconv heard a melody in the noise');
    const said = await refusal();
    assert.equal('noise-take.wav: ' + said, ref.lines[ref.lines.length - 1], 'the page\'s refusal is not tbconv\'s');
    assert.deepEqual(await page.evaluate(() => window.tonebook.files()), was, 'noise left a score on C:');

    await context.setOffline(true);
    await page.reload();
    await page.evaluate(() => window.tonebook.ready);
    await takeOnce(page, 2);
    assert.match(await refusal(), /^no melody heard/, 'offline, the ear did not hear the take');
    assert.deepEqual(errors, []);
    await context.close();

    // A browser without AudioWorklet: the take comes through the script processor.
    const older = await open(browser, url, true, false, () => { delete window.AudioWorkletNode; });
    assert.equal(await older.page.evaluate(() => typeof window.AudioWorkletNode), 'undefined');
    await takeOnce(older.page, 2);
    assert.match(await older.page.textContent('#sing-note'), /^The take gives no score: no melody heard/,
                 'the script processor\'s take was not heard');
    assert.deepEqual(older.errors, []);
    await older.context.close();
  } finally {
    await browser.close();
    server.close();
  }
}

main().then(() => console.log('"sing or play" hears the tune as tbconv does'), e => {
  console.error(e && e.stack || e);
  process.exit(1);
});
