// "Sing or play": a take from the microphone, heard by the ear (ear.js /
// ear.wasm, tbconv's transcription built for the page) and put on drive C:
// as a score. The page fetches this file the first time the button is
// pressed; it fetches the ear as the take starts, so that it is there when
// the take ends.
'use strict';

window.TonebookSing = function (page) {
  const MAX_SECONDS = 300;     // a take stops by itself after five minutes
  const { button, note } = page;
  let take = null;             // the take being recorded
  let busy = false;            // a take being heard
  let starting = false;        // the microphone being asked for
  let lastTake = null;         // the last take's WAV (for scripts and tests)
  let earModule = null;

  function loadScript(src) {
    return new Promise((resolve, reject) => {
      const tag = document.createElement('script');
      tag.src = src;
      tag.onload = resolve;
      tag.onerror = () => reject(new Error(src + ' could not be loaded'));
      document.head.appendChild(tag);
    });
  }
  function ear() {
    if (!earModule) {
      earModule = loadScript('ear.js').then(() => window.TonebookEar())
        .catch(e => { earModule = null; throw e; });
    }
    return earModule;
  }

  function say(text) { note.textContent = text; }
  function showButton() {
    button.textContent = take ? '■ Stop' : '● Sing or play';
    button.setAttribute('aria-pressed', take ? 'true' : 'false');
    button.disabled = busy;
  }

  // Why there is no microphone, in the user's words.
  function refusal(e) {
    const name = e && e.name;
    if (name === 'NotAllowedError' || name === 'SecurityError')
      return 'The microphone was refused, so nothing was recorded. Allow this page to use it (the browser asks, or ' +
             'its address bar has the setting) and press again.';
    if (name === 'NotFoundError' || name === 'OverconstrainedError')
      return 'No microphone was found, so nothing was recorded.';
    if (name === 'NotReadableError')
      return 'The microphone is in use by another program or cannot be read, so nothing was recorded.';
    return 'The microphone could not be opened (' + (e && e.message || e) + '), so nothing was recorded.';
  }

  async function start() {
    say('');
    if (!navigator.mediaDevices || !navigator.mediaDevices.getUserMedia) {
      say('This browser gives the page no microphone' +
          (window.isSecureContext ? '.' : ' (only a page from https: or localhost may use one).'));
      return;
    }
    ear().catch(() => {});  // on its way while the take goes on
    // The sound context is made and started while the press still counts
    // as one (some browsers start sound only then), before the browser asks.
    const AC = window.AudioContext || window.webkitAudioContext;
    let ctx = null;
    try { ctx = new AC(); ctx.resume().catch(() => {}); } catch (e) { ctx = null; }
    if (!ctx) {
      say('This browser cannot record sound here.');
      return;
    }
    say('Opening the microphone (the browser may ask whether the page may use it)…');
    let stream;
    try {
      // The sound as it is: no echo cancelling, no noise suppression, no
      // automatic loudness (they bend pitches and cut held notes).
      stream = await navigator.mediaDevices.getUserMedia({
        audio: { echoCancellation: false, noiseSuppression: false, autoGainControl: false, channelCount: 1 } });
    } catch (e) {
      ctx.close().catch(() => {});
      say(refusal(e));
      return;
    }
    const t = { stream, blocks: [], samples: 0, rate: 0, peak: 0, ctx, node: null, src: null };
    try {
      t.rate = t.ctx.sampleRate;
      t.src = t.ctx.createMediaStreamSource(stream);
      const keep = block => {
        if (take !== t) return;
        t.blocks.push(block);
        t.samples += block.length;
        for (let i = 0; i < block.length; i++) t.peak = Math.max(t.peak, Math.abs(block[i]));
        if (t.samples >= MAX_SECONDS * t.rate) stop(true);
        else showProgress(t);
      };
      if (t.ctx.audioWorklet && window.AudioWorkletNode) {
        await t.ctx.audioWorklet.addModule('sing-worklet.js');
        t.node = new AudioWorkletNode(t.ctx, 'tonebook-take', { numberOfInputs: 1, numberOfOutputs: 1, outputChannelCount: [1] });
        t.node.port.onmessage = e => keep(e.data);
      } else {
        // Older browsers: the script processor, on the page's own thread.
        t.node = t.ctx.createScriptProcessor(4096, 1, 1);
        t.node.onaudioprocess = e => {
          keep(new Float32Array(e.inputBuffer.getChannelData(0)));
          e.outputBuffer.getChannelData(0).fill(0);
        };
      }
      // The node gives out silence; joined to the output so that it runs.
      t.src.connect(t.node);
      t.node.connect(t.ctx.destination);
      if (t.ctx.state === 'suspended') await t.ctx.resume();
    } catch (e) {
      stream.getTracks().forEach(k => k.stop());
      if (t.ctx) t.ctx.close().catch(() => {});
      say('The sound could not be recorded (' + (e && e.message || e) + ').');
      return;
    }
    take = t;
    shownSeconds = -1;
    showButton();
    showProgress(t);
  }

  // Each second: the time recorded and the loudest sample of that second
  // (so that a silent or a clipping microphone shows while there is time).
  let shownSeconds = -1;
  function showProgress(t) {
    const s = Math.floor(t.samples / t.rate);
    if (s === shownSeconds) return;
    shownSeconds = s;
    const db = t.peak > 0 ? 20 * Math.log10(t.peak) : -Infinity;
    const level = db <= -60 ? 'silent' : db >= -0.1 ? 'too loud (clipping)' : Math.round(db) + ' dB';
    t.peak = 0;
    say('Recording: ' + s + ' s, level ' + level + '. Press ■ Stop when the melody is done.');
  }

  // The take as a WAV file: mono, 16-bit, at the rate it was recorded.
  function wavOf(blocks, samples, rate) {
    const out = new DataView(new ArrayBuffer(44 + 2 * samples));
    const text = (at, s) => { for (let i = 0; i < s.length; i++) out.setUint8(at + i, s.charCodeAt(i)); };
    text(0, 'RIFF'); out.setUint32(4, 36 + 2 * samples, true); text(8, 'WAVE');
    text(12, 'fmt '); out.setUint32(16, 16, true); out.setUint16(20, 1, true); out.setUint16(22, 1, true);
    out.setUint32(24, rate, true); out.setUint32(28, rate * 2, true); out.setUint16(32, 2, true); out.setUint16(34, 16, true);
    text(36, 'data'); out.setUint32(40, 2 * samples, true);
    let at = 44;
    for (const b of blocks)
      for (let i = 0; i < b.length; i++, at += 2) {
        const v = Math.max(-1, Math.min(1, b[i]));
        out.setInt16(at, Math.round(v * 32767), true);
      }
    return new Uint8Array(out.buffer);
  }

  // The first SONGn.MUS that is not on C: (no score of the user's is replaced).
  function freeName() {
    const taken = new Set(page.names().map(n => n.toUpperCase()));
    for (let n = 1; ; n++) if (!taken.has('SONG' + n + '.MUS')) return 'SONG' + n + '.MUS';
  }

  async function stop(full) {
    const t = take;
    if (!t) return;
    take = null;
    busy = true;
    showButton();
    t.stream.getTracks().forEach(k => k.stop());
    try { t.src.disconnect(); t.node.disconnect(); } catch (e) { /* gone */ }
    t.ctx.close().catch(() => {});
    try {
      await hear(t, full);
    } catch (e) {
      say('The take could not be heard (' + (e && e.message || e) + '). Nothing was written to C:.');
    } finally {
      busy = false;
      showButton();
    }
  }

  async function hear(t, full) {
    const seconds = (t.samples / t.rate).toFixed(1);
    say((full ? 'Five minutes recorded, the most a take holds. ' : '') + 'Listening to the take (' + seconds + ' s)…');
    const wav = wavOf(t.blocks, t.samples, t.rate);
    t.blocks = [];
    lastTake = wav;
    const name = freeName();
    const got = await hearBytes(name.replace(/\.MUS$/, '.wav'), wav);
    if (!got.bytes) {
      say('The take gives no score: ' + got.error + '. Nothing was written to C:.');
      return;
    }
    // Named afresh: the editor may have saved under the name meanwhile.
    const final = page.names().map(n => n.toUpperCase()).includes(name) ? freeName() : name;
    page.write(final, got.bytes);
    await page.store();
    note.textContent = '';
    const head = document.createElement('p');
    head.textContent = 'Made C:\\' + final + ' from the take (' + seconds + ' s). Load it with F3.';
    note.append(head);
    if (got.text) note.append(asHeard(final, got.text));
    const warnings = got.messages.filter(l => l.startsWith('warning: ')).map(l => l.replace(/^warning: /, ''));
    if (warnings.length) {
      const ul = document.createElement('ul');
      ul.className = 'report';
      for (const line of warnings) {
        const li = document.createElement('li');
        li.textContent = line;
        ul.append(li);
      }
      note.append(ul);
    }
  }

  // The melody in the key and metre heard, which the grid keeps neither
  // of: its key, metre and tempo, and its jianpu text and sheet to
  // download (the bytes tbconv writes of the take as .txt and .svg).
  function asHeard(name, text) {
    const base = name.replace(/\.MUS$/, '');
    const line = document.createElement('p');
    line.className = 'heard';
    const key = /(?:^|\s)(1=\S+(?: \([^)]*\))?) (\d+\/\d+)/m.exec(text);
    const tempo = /^metronome: (\d+)/m.exec(text);
    line.append('Heard as ' + (key ? key[1] + ', ' + key[2] : 'written music') + (tempo ? ', ♩ = ' + tempo[1] : '') +
                ' (the grid keeps neither key nor metre): ');
    const bytes = new TextEncoder().encode(text);
    const make = (label, title, onClick) => {
      const b = document.createElement('button');
      b.type = 'button';
      b.textContent = label;
      b.title = title;
      b.addEventListener('click', onClick);
      return b;
    };
    line.append(
      make('Text', 'Download the melody as heard, as jianpu text', () => page.download(base + '.txt', bytes, 'text/plain')),
      ' ',
      make('Sheet', 'Download the sheet of the melody as heard (SVG)', async () => {
        const got = await page.convert(base + '.txt', bytes, '.svg');
        if (got.bytes) page.download(base + '.svg', got.bytes, 'image/svg+xml');
        else say(base + '.txt: ' + got.error);
      }));
    return line;
  }

  // A recording's bytes (a WAV) heard as `tbconv NAME -o BASE.MUS` hears
  // them: { bytes } or { error }, with tbconv's warnings in messages.
  async function hearBytes(name, wav) {
    const e = await ear();
    const dir = '/take';
    try { e.FS.mkdir(dir); } catch (x) { /* there */ }
    const path = dir + '/' + name;
    e.FS.writeFile(path, wav);
    const n = e.lengthBytesUTF8(path) + 1, pp = e._malloc(n);
    e.stringToUTF8(path, pp, n);
    let p;
    try { p = e._tbe_hear(pp); } finally { e._free(pp); e.FS.unlink(path); }
    const messages = e.UTF8ToString(e._tbe_messages()).split('\n').filter(l => l);
    const report = e.UTF8ToString(e._tbe_report());
    if (!p) return { error: messages.filter(l => !l.startsWith('warning: ')).join('; ') || 'no score', messages };
    return { bytes: e.HEAPU8.slice(p, p + e._tbe_size()), messages, report, text: e.UTF8ToString(e._tbe_text()) };
  }

  showButton();
  return {
    toggle() {
      if (take) return stop(false);
      if (busy || starting) return Promise.resolve();  // a second press while the browser asks is no second take
      starting = true;
      return start().finally(() => { starting = false; });
    },
    // For scripts and tests: what the take holds so far, and the last take.
    state() { return { recording: !!take, busy, samples: take ? take.samples : 0, rate: take ? take.rate : 0 }; },
    lastTake() { return lastTake; },
    hear: hearBytes,
  };
};
