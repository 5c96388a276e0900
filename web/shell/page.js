// The page around the machine (machine.js / machine.wasm): the canvas, the
// keys, the sound, drive C: in the browser's storage, the file buttons, and
// window.tonebook for scripts and tests.
'use strict';

(function () {
  const RATE = 48000;
  const PHOSPHOR = { white: [0xF0, 0xF0, 0xF0], amber: [0xFF, 0xB0, 0x00], green: [0x33, 0xFF, 0x33] };
  const DRIVE = '/c';
  const MAX_OPEN_BYTES = 65536;  // a score is 3458 bytes; anything far larger is not one

  const canvas = document.getElementById('screen');
  const screenBox = document.getElementById('screen-box');
  const ctx2d = canvas.getContext('2d');
  const statusLine = document.getElementById('status');
  const fileList = document.getElementById('files');
  const filesNote = document.getElementById('files-note');
  const phosphorSel = document.getElementById('phosphor');
  const scalingSel = document.getElementById('scaling');

  // ------------------------------------------------------------ calls into the machine

  // The machine's exported functions, called directly: the machine may be
  // asleep in a wait, so nothing here may wait for it.
  function call(name, args) {
    const ptrs = [];
    const vals = (args || []).map(a => {
      if (typeof a !== 'string') return a;
      const n = lengthBytesUTF8(a) + 1;
      const p = _malloc(n);
      stringToUTF8(a, p, n);
      ptrs.push(p);
      return p;
    });
    try {
      return Module['_' + name].apply(null, vals);
    } finally {
      ptrs.forEach(p => _free(p));
    }
  }
  function callString(name, args) {
    const p = call(name, args);
    return p ? UTF8ToString(p) : null;
  }

  // ------------------------------------------------------------ the machine's turns

  // The machine sleeps in page.sleep(); a key or a key script wakes it early.
  let wakeUp = null;
  function wake() {
    const w = wakeUp;
    wakeUp = null;
    if (w) w();
  }
  function sleep(ms) {
    return new Promise(resolve => {
      let timer = 0;
      wakeUp = () => { clearTimeout(timer); resolve(); };
      if (ms >= 0) timer = setTimeout(() => { wakeUp = null; resolve(); }, ms);
    });
  }
  // A turn without a timer's delay.
  const channel = new MessageChannel();
  const turnQueue = [];
  channel.port1.onmessage = () => { const r = turnQueue.shift(); if (r) r(); };
  function turn() {
    return new Promise(resolve => { turnQueue.push(resolve); channel.port2.postMessage(0); });
  }

  // ------------------------------------------------------------ the screen

  // The machine draws the frame as the window does (its size rule, its
  // scaling, its phosphors); the page only puts it on the canvas.
  let phosphor = localStorage.getItem('tonebook.phosphor') || 'white';
  if (!['white', 'amber', 'green'].includes(phosphor)) phosphor = 'white';
  phosphorSel.value = phosphor;
  // Smooth: the 4:3 screen, each dot's share of light kept; sharp: whole dots.
  let sharp = localStorage.getItem('tonebook.scaling') === 'sharp';
  scalingSel.value = sharp ? 'sharp' : 'smooth';
  const off = document.createElement('canvas');
  const offCtx = off.getContext('2d');
  let image = null, lut = null, redraw = false, runtimeUp = false;

  // The canvas fills the room beside the panel at the screen's 4:3.
  function fitCanvas() {
    if (!runtimeUp) return;
    const dpr = window.devicePixelRatio || 1;
    const box = screenBox.getBoundingClientRect();
    // What stands under the canvas in its box (the controls, the key bar,
    // the status line) keeps its room; the guide's and the side panel's
    // width do not count when the box is full screen.
    const below = screenBox.scrollHeight - canvas.offsetHeight - (canvas.offsetTop - screenBox.offsetTop);
    let roomW, roomH;
    if (document.fullscreenElement === screenBox) {
      roomW = Math.floor((window.innerWidth - 16) * dpr);
      roomH = Math.floor((window.innerHeight - 16 - below) * dpr);
    } else {
      roomW = Math.floor(box.width * dpr);
      roomH = Math.floor((window.innerHeight - Math.max(0, box.top + window.scrollY) - below - 24) * dpr);
    }
    // On a narrow screen (a phone held upright) the width rules.
    roomW = Math.max(160, roomW);
    roomH = Math.max(120, roomH, window.innerWidth < 700 ? Math.floor(roomW * 3 / 4) : 0);
    // The largest 4:3 area that fits (sharp scaling draws whole multiples
    // of the dots inside it, letterboxed).
    let w = Math.min(roomW, Math.floor(roomH * 4 / 3));
    w -= w % 4;
    const h = w * 3 / 4;
    if (canvas.width !== w || canvas.height !== h) {
      canvas.width = w;
      canvas.height = h;
      redraw = true;
      wake();
    }
    canvas.style.width = (w / dpr) + 'px';
    canvas.style.height = (h / dpr) + 'px';
  }

  function makeLut() {
    const rgb = call('tb_phosphor_rgb', [phosphor]);
    const ch = sh => (rgb >> sh) & 0xFF;
    lut = new Uint32Array(256);
    for (let i = 0; i < 256; i++) {
      const c = sh => Math.floor((ch(sh) * i + 127) / 255);
      lut[i] = (0xFF000000 | (c(0) << 16) | (c(8) << 8) | c(16)) >>> 0;  // RGBA in memory
    }
  }

  function show(levels, w, h) {
    if (!lut) makeLut();
    if (!image || image.width !== w || image.height !== h) {
      off.width = w;
      off.height = h;
      image = offCtx.createImageData(w, h);
    }
    const out = new Uint32Array(image.data.buffer);
    for (let i = 0; i < levels.length; i++) out[i] = lut[levels[i]];
    offCtx.putImageData(image, 0, 0);
    ctx2d.imageSmoothingEnabled = true;
    ctx2d.imageSmoothingQuality = 'high';
    ctx2d.drawImage(off, 0, 0, canvas.width, canvas.height);
  }

  function takeRedraw() {
    const r = redraw;
    redraw = false;
    return r;
  }

  window.addEventListener('resize', fitCanvas);
  document.addEventListener('fullscreenchange', fitCanvas);
  scalingSel.addEventListener('change', () => {
    sharp = scalingSel.value === 'sharp';
    localStorage.setItem('tonebook.scaling', scalingSel.value);
    redraw = true;
    wake();
    canvas.focus();
  });
  phosphorSel.addEventListener('change', () => {
    phosphor = phosphorSel.value;
    localStorage.setItem('tonebook.phosphor', phosphor);
    makeLut();
    redraw = true;
    wake();
    canvas.focus();
  });

  // ------------------------------------------------------------ sound

  // Browsers start sound only after a key or click on the page.
  let audio = null, gain = null, nextTime = 0, lastSound = 0, suspendTimer = 0;
  function startAudio() {
    if (audio) {
      if (audio.state === 'suspended') audio.resume();
      return;
    }
    const AC = window.AudioContext || window.webkitAudioContext;
    if (!AC) return;
    audio = new AC({ sampleRate: RATE, latencyHint: 'interactive' });
    gain = audio.createGain();
    gain.gain.value = loudness();
    gain.connect(audio.destination);
    audio.resume();
  }
  function audioRunning() { return !!audio && audio.state !== 'closed'; }
  function audioQueued() {
    if (!audio) return 0;
    return Math.max(0, Math.round((nextTime - audio.currentTime) * RATE));
  }
  function audioPush(samples) {
    if (!audio) return;
    if (audio.state === 'suspended') audio.resume();
    const n = samples.length;
    const buf = audio.createBuffer(1, n, RATE);
    const ch = buf.getChannelData(0);
    for (let i = 0; i < n; i++) ch[i] = samples[i] / 32768;
    const src = audio.createBufferSource();
    src.buffer = buf;
    src.connect(gain);
    // Back to back with what is queued; after a pause, a short latency from now.
    const at = Math.max(nextTime, audio.currentTime + 0.03);
    src.start(at);
    nextTime = at + n / RATE;
    // An idle page lets the sound device rest.
    lastSound = performance.now();
    clearTimeout(suspendTimer);
    suspendTimer = setTimeout(() => {
      if (audio && audio.state === 'running' && performance.now() - lastSound >= 2000) audio.suspend();
    }, (nextTime - audio.currentTime) * 1000 + 2000);
  }

  // ------------------------------------------------------------ keys

  function isFormControl(t) {
    return t && t !== canvas && t.closest && t.closest('input, select, textarea, button, a');
  }
  window.addEventListener('keydown', e => {
    // Keys in the guide are the guide's (Esc closes it).
    if (e.target && e.target.closest && e.target.closest('#guide')) {
      if (e.key === 'Escape') { e.preventDefault(); showGuide(false); }
      return;
    }
    if (isFormControl(e.target) && e.key !== 'Escape' && !/^F\d+$/.test(e.key)) return;
    startAudio();
    if (e.altKey && e.key === 'Enter') {
      e.preventDefault();
      toggleFullscreen();
      return;
    }
    if (!runtimeUp) return;
    const mods = (e.shiftKey ? 1 : 0) | (e.ctrlKey ? 2 : 0) | (e.altKey ? 4 : 0) |
                 (e.getModifierState && e.getModifierState('NumLock') ? 8 : 0);
    const word = call('tb_browser_key', [e.key, e.code, mods]);
    if (word >= 0) {
      // The machine has it: the browser does nothing with it (F1, F5, Tab, Ctrl+S ...).
      e.preventDefault();
      e.stopPropagation();
      wake();
    }
  }, true);
  canvas.addEventListener('pointerdown', e => {
    startAudio();
    canvas.focus();
    if (!running) { wake(); return; }
    if (!runtimeUp) return;
    // A click or tap on a key button the program draws presses that key.
    const r = canvas.getBoundingClientRect();
    const x = Math.floor((e.clientX - r.left) * canvas.width / r.width);
    const y = Math.floor((e.clientY - r.top) * canvas.height / r.height);
    if (call('tb_pointer', [x, y]) >= 0) { e.preventDefault(); wake(); }
  });

  // The key bar: each button types its key (touch screens have no F-keys, no Tab).
  function pressKey(key, code, mods) {
    startAudio();
    if (!runtimeUp) return -1;
    if (!running) { wake(); return -1; }
    const w = call('tb_browser_key', [key, code, mods || 0]);
    if (w >= 0) wake();
    return w;
  }
  const keybar = document.getElementById('keybar');
  for (const b of keybar.querySelectorAll('button[data-key]')) {
    // A press, not a focus: the screen keeps the keyboard's keys.
    b.addEventListener('pointerdown', e => e.preventDefault());
    b.addEventListener('click', () => pressKey(b.dataset.key, b.dataset.code, Number(b.dataset.mods || 0)));
  }
  // Letters typed in the field go to the machine as keys (a phone's keyboard
  // answers the save prompt and the load prompt's drive letter); Enter,
  // Backspace and Esc go as themselves.
  const typing = document.getElementById('typing');
  typing.addEventListener('keydown', e => {
    const named = { Enter: 'Enter', Backspace: 'Backspace', Escape: 'Escape', Tab: 'Tab',
                    ArrowUp: 'ArrowUp', ArrowDown: 'ArrowDown', ArrowLeft: 'ArrowLeft', ArrowRight: 'ArrowRight' };
    if (named[e.key]) {
      e.preventDefault();
      e.stopPropagation();
      pressKey(e.key, e.key, 0);
      typing.value = '';
    }
  });
  typing.addEventListener('input', e => {
    if (e.inputType === 'deleteContentBackward') pressKey('Backspace', 'Backspace', 0);
    for (const ch of typing.value) if (ch >= ' ' && ch <= '~') pressKey(ch, '', 0);
    typing.value = '';
  });
  document.addEventListener('click', e => {
    const b = e.target.closest('button');
    if (b && !b.closest('#guide') && document.activeElement !== typing) setTimeout(() => canvas.focus(), 0);
  });

  // ------------------------------------------------------------ play controls, full screen, the guide

  // Play: the keys that play the score from the score window (Space there;
  // Tab first when the palette has the keys).
  document.getElementById('play').addEventListener('click', () => {
    startAudio();
    if (!runtimeUp || !running) { if (runtimeUp) wake(); return; }
    const win = call('tb_editor_window');
    if (win === 0) {
      statusLine.textContent = 'Play works on the editor\'s screen (the title, a box or a prompt has the keys now).';
      return;
    }
    if (win === 1) pressKey('Tab', 'Tab', 0);
    pressKey(' ', 'Space', 0);
  });
  // Stop: Esc, but only while the speaker plays a score (elsewhere Esc
  // would leave tonebook).
  document.getElementById('stop').addEventListener('click', () => {
    if (runtimeUp && running && call('tb_playing')) pressKey('Escape', 'Escape', 0);
    else statusLine.textContent = 'Nothing is playing.';
  });
  // Mute and volume are the page's own: its sound's loudness.
  const muteButton = document.getElementById('mute');
  const volumeInput = document.getElementById('volume');
  let muted = localStorage.getItem('tonebook.muted') === '1';
  const storedVolume = Number(localStorage.getItem('tonebook.volume'));
  if (localStorage.getItem('tonebook.volume') !== null && storedVolume >= 0 && storedVolume <= 100) volumeInput.value = String(storedVolume);
  function loudness() { return muted ? 0 : Number(volumeInput.value) / 100; }
  function applyLoudness() {
    muteButton.setAttribute('aria-pressed', muted ? 'true' : 'false');
    muteButton.textContent = muted ? 'Sound on' : 'Mute';
    if (gain) gain.gain.value = loudness();
  }
  muteButton.addEventListener('click', () => {
    muted = !muted;
    localStorage.setItem('tonebook.muted', muted ? '1' : '0');
    applyLoudness();
  });
  volumeInput.addEventListener('input', () => {
    localStorage.setItem('tonebook.volume', volumeInput.value);
    if (muted && Number(volumeInput.value) > 0) muted = false;
    applyLoudness();
  });
  applyLoudness();

  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
    else if (screenBox.requestFullscreen) screenBox.requestFullscreen().catch(() => {});
  }
  document.getElementById('full').addEventListener('click', toggleFullscreen);

  // The key guide: open on the first visit, one click away after.
  const guide = document.getElementById('guide');
  function showGuide(on) {
    guide.hidden = !on;
    if (!on) {
      localStorage.setItem('tonebook.guide-seen', '1');
      canvas.focus();
    }
  }
  document.getElementById('guide-open').addEventListener('click', () => showGuide(guide.hidden));
  document.getElementById('guide-close').addEventListener('click', () => showGuide(false));
  if (!localStorage.getItem('tonebook.guide-seen')) showGuide(true);

  // ------------------------------------------------------------ the machine's state

  let running = false, readyResolve;
  const ready = new Promise(r => { readyResolve = r; });
  function machineState(on, exitStatus) {
    running = !!on;
    if (on) {
      statusLine.textContent = '';
      readyResolve();
    } else {
      statusLine.textContent = 'tonebook has ended' + (exitStatus ? ' (status ' + exitStatus + ')' : '') +
        '. Press a key or click the screen to start it again.';
    }
  }

  // ------------------------------------------------------------ drive C:

  let storing = null, storeAgain = false;
  // Writes drive C: to the browser's storage, after every change.
  function store() {
    if (storing) { storeAgain = true; return storing; }
    storing = new Promise(resolve => {
      FS.syncfs(false, err => {
        if (err) filesNote.textContent = 'Drive C: could not be kept in this browser: ' + err;
        storing = null;
        if (storeAgain) { storeAgain = false; store().then(resolve); } else resolve();
      });
    });
    listFiles();
    return storing;
  }
  function onDrive(path) { return typeof path === 'string' && (path === DRIVE || path.startsWith(DRIVE + '/')); }

  function watchDrive() {
    // Every file written, renamed or deleted on C: is stored once it is
    // closed. A score written or renamed onto its name, or opened for
    // reading by the machine (F3), is the one the sheet shows.
    const close = FS.close, rename = FS.rename, unlink = FS.unlink, open = FS.open;
    FS.close = function (stream) {
      const r = close.apply(this, arguments);
      if (stream && onDrive(stream.path) && (stream.flags & 3) !== 0) {
        store();
        if (isScoreName(stream.path)) sheetOf(stream.path);
      }
      return r;
    };
    FS.rename = function (a, b) {
      const r = rename.apply(this, arguments);
      if (onDrive(a) || onDrive(b)) store();
      if (onDrive(b) && isScoreName(b)) sheetOf(b);
      return r;
    };
    FS.open = function (path, flags) {
      const r = open.apply(this, arguments);
      if (!pageReading && typeof path === 'string' && (typeof flags !== 'number' || (flags & 3) === 0) &&
          (onDrive(path) || path.startsWith(SONGS + '/')) && isScoreName(path)) sheetOf(path);
      return r;
    };
    FS.unlink = function (p) {
      const r = unlink.apply(this, arguments);
      if (onDrive(p)) store();
      return r;
    };
  }

  // ------------------------------------------------------------ the sheet beside the screen

  // The score last saved or opened, set as tbconv sets its sheet (the
  // converter's layout, drawn as SVG), once the machine is done with it.
  const SONGS = '/songs';
  const sheetBox = document.getElementById('sheet-box');
  const sheetView = document.getElementById('sheet');
  const sheetNote = document.getElementById('sheet-note');
  let pageReading = 0, sheetPath = null, sheetTimer = 0, sheetShown = null;
  function isScoreName(p) { return /\.MUS$/i.test(p); }
  // The page's own reads of a score are no "opening" of it.
  function readScore(path) {
    pageReading++;
    try { return FS.readFile(path); } finally { pageReading--; }
  }
  function sheetOf(path) {
    sheetPath = path;
    clearTimeout(sheetTimer);
    sheetTimer = setTimeout(drawSheet, 150);
  }
  async function drawSheet() {
    const path = sheetPath;
    let bytes;
    try { bytes = readScore(path); } catch (e) { return; }
    const name = path.replace(/^.*\//, '');
    const drive = path.startsWith(SONGS + '/') ? 'D:' : 'C:';
    sheetBox.hidden = false;
    if (!sheetShown) sheetNote.textContent = 'Setting the sheet of ' + drive + name + '…';
    const got = await convert(name, bytes, '.svg');
    if (path !== sheetPath) return;  // a newer one is on its way
    if (!got.bytes) { sheetNote.textContent = drive + name + ': ' + got.error; return; }
    const doc = new DOMParser().parseFromString(new TextDecoder().decode(got.bytes), 'image/svg+xml');
    const svg = doc.documentElement;
    if (!svg || svg.nodeName !== 'svg') { sheetNote.textContent = drive + name + ': the sheet could not be drawn'; return; }
    sheetView.replaceChildren(document.importNode(svg, true));
    sheetShown = path;
    sheetView.dataset.score = drive + name;
    sheetNote.textContent = drive + name + ', as tbconv prints it (updated after each save). ';
    fitCanvas();
  }

  function scores() {
    let names = [];
    try { names = FS.readdir(DRIVE); } catch (e) { return []; }
    return names.filter(n => /\.MUS$/i.test(n) && FS.isFile(FS.stat(DRIVE + '/' + n).mode)).sort();
  }

  function download(name, bytes, type) {
    const url = URL.createObjectURL(new Blob([bytes], { type }));
    const a = document.createElement('a');
    a.href = url;
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 10000);
  }

  // The converter: a module of its own (converter.js / converter.wasm),
  // loaded the first time an export or an import needs it.
  let converterModule = null;
  function converter() {
    if (!converterModule) {
      converterModule = new Promise((resolve, reject) => {
        const tag = document.createElement('script');
        tag.src = 'converter.js';
        tag.onload = () => window.TonebookConverter().then(resolve, reject);
        tag.onerror = () => reject(new Error('the converter could not be loaded'));
        document.head.appendChild(tag);
      }).catch(e => { converterModule = null; throw e; });
    }
    return converterModule;
  }
  // A file's bytes converted as `tbconv NAME -o BASE.EXT` converts them:
  // { bytes } or { error }, and tbconv's warnings in messages.
  async function convert(name, bytes, ext) {
    const c = await converter();
    const dir = '/in';
    try { c.FS.mkdir(dir); } catch (e) { /* there */ }
    const path = dir + '/' + name;
    c.FS.writeFile(path, bytes);
    const n = c.lengthBytesUTF8(path) + 1, pp = c._malloc(n);
    c.stringToUTF8(path, pp, n);
    const m = c.lengthBytesUTF8(ext) + 1, pe = c._malloc(m);
    c.stringToUTF8(ext, pe, m);
    let p;
    try { p = c._tbc_convert(pp, pe); } finally { c._free(pp); c._free(pe); c.FS.unlink(path); }
    const messages = c.UTF8ToString(c._tbc_messages()).split('\n').filter(l => l);
    if (!p) return { error: messages.filter(l => !l.startsWith('warning: ')).join('; ') || 'no output', messages };
    return { bytes: c.HEAPU8.slice(p, p + c._tbc_size()), messages };
  }

  // ------------------------------------------------------------ sing or play

  // The recorder and the ear (sing.js, then ear.js / ear.wasm) are fetched
  // the first time the button is pressed: the page's first load holds
  // neither. The score heard is written onto C: like a save, so the sheet
  // beside the screen shows it.
  const singButton = document.getElementById('sing');
  const singNote = document.getElementById('sing-note');
  let singer = null, singerUp = null;
  function sing() {
    if (!singer) {
      singer = new Promise((resolve, reject) => {
        const tag = document.createElement('script');
        tag.src = 'sing.js';
        tag.onload = () => resolve(singerUp = window.TonebookSing({
          button: singButton, note: singNote, names: scores, store, convert, download,
          write: (name, bytes) => FS.writeFile(DRIVE + '/' + name, bytes),
        }));
        tag.onerror = () => reject(new Error('sing.js could not be loaded'));
        document.head.appendChild(tag);
      }).catch(e => { singer = null; throw e; });
    }
    return singer;
  }
  singButton.addEventListener('click', () => {
    if (!runtimeUp) { singNote.textContent = 'Drive C: is not ready yet.'; return; }
    sing().then(s => s.toggle()).catch(e => { singNote.textContent = 'The recorder could not be loaded: ' + e.message; });
  });

  // What a score of C: can be downloaded as, beside the file itself.
  const EXPORTS = [
    { ext: '.mid', label: 'MIDI', type: 'audio/midi', what: 'a Standard MIDI File (the score as music, speed 44)' },
    { ext: '.txt', label: 'Text', type: 'text/plain', what: 'jianpu text' },
    { ext: '.musicxml', label: 'MusicXML', type: 'application/vnd.recordare.musicxml+xml', what: 'MusicXML' },
    { ext: '.wav', label: 'WAV', type: 'audio/wav', what: 'the speaker\'s sound, 48 kHz' },
    { ext: '.svg', label: 'Sheet', type: 'image/svg+xml', what: 'the printable sheet (SVG, pages one below the other)' },
  ];
  async function exportScore(name, e) {
    statusLine.textContent = 'Converting ' + name + '…';
    const got = await convert(name, readScore(DRIVE + '/' + name), e.ext);
    if (!got.bytes) { statusLine.textContent = name + ': ' + got.error; return; }
    statusLine.textContent = got.messages.length ? got.messages.join(' ') : '';
    download(name.replace(/\.[^.]*$/, '') + e.ext, got.bytes, e.type);
  }

  function button(text, title, data, onClick) {
    const b = document.createElement('button');
    b.type = 'button';
    b.textContent = text;
    b.title = title;
    Object.assign(b.dataset, data);
    b.addEventListener('click', onClick);
    return b;
  }

  const PICKER_NAMES = 19;  // the editor's F3 picker lists this many
  const drivePicker = document.getElementById('drive-note');
  function listFiles() {
    fileList.textContent = '';
    const names = scores();
    if (!names.length) {
      const li = document.createElement('li');
      li.className = 'empty';
      li.textContent = 'No scores yet.';
      fileList.appendChild(li);
    }
    drivePicker.textContent = names.length > PICKER_NAMES
      ? 'C: holds ' + names.length + ' scores; the editor\'s F3 picker shows only ' + PICKER_NAMES +
        ' of them (the first DOS finds). Download and delete some to reach the rest.'
      : '';
    for (const n of names) {
      const li = document.createElement('li');
      const span = document.createElement('span');
      span.className = 'name';
      span.textContent = n;
      const row = document.createElement('span');
      row.className = 'actions';
      row.append(button('.MUS', 'Download ' + n, { file: n },
                        () => download(n, readScore(DRIVE + '/' + n), 'application/octet-stream')));
      for (const e of EXPORTS)
        row.append(button(e.label, 'Download ' + n + ' as ' + e.what, { export: e.ext, score: n },
                          () => exportScore(n, e).catch(err => { statusLine.textContent = n + ': ' + err.message; })));
      row.append(button('Copy link', 'A link that holds ' + n + ' (opening it puts the score on C:)', { link: n },
                        () => copyLink(n).catch(e => { filesNote.textContent = 'No link: ' + e; })));
      row.append(button('Delete', 'Delete ' + n + ' from drive C:', { delete: n }, () => {
        if (!window.confirm('Delete ' + n + ' from drive C:? This cannot be undone.')) return;
        try { FS.unlink(DRIVE + '/' + n); } catch (e) { filesNote.textContent = n + ' could not be deleted: ' + e; return; }
        store();
        filesNote.textContent = n + ' was deleted.';
      }));
      li.append(span, row);
      fileList.appendChild(li);
    }
  }

  // A name DOS takes: 8.3, upper case, characters DOS allows, extension .MUS.
  function dosName(fileName) {
    let base = fileName.replace(/^.*[\\/]/, '').replace(/\.[^.]*$/, '').toUpperCase();
    base = base.replace(/[^A-Z0-9!#$%&'()\-@^_`{}~]/g, '_').slice(0, 8);
    return (base || 'SCORE') + '.MUS';
  }

  // A file from the user's disk onto C: as a score: a .MUS as it is, the
  // other formats through the converter (its report shown: what the grid
  // could not keep, measure by measure). A name on C: already is replaced
  // only when the user says so.
  const IMPORTS = /\.(mus|txt|musicxml|xml|mxl|mid|midi)$/i;
  async function openScore(file) {
    filesNote.textContent = '';
    const isMus = /\.mus$/i.test(file.name);
    if (!IMPORTS.test(file.name)) {
      filesNote.textContent = file.name + ' is not a score the page reads (.MUS, jianpu .txt, .musicxml, .mxl, .mid); nothing was copied.';
      return;
    }
    if (isMus && file.size > MAX_OPEN_BYTES) {
      filesNote.textContent = file.name + ' is not a tonebook score (' + file.size + ' bytes); nothing was copied.';
      return;
    }
    let bytes = new Uint8Array(await file.arrayBuffer());
    let report = [];
    if (isMus) {
      if (!isScore(bytes)) {
        filesNote.textContent = file.name + ' is not a tonebook score (it does not start as one); nothing was copied.';
        return;
      }
    } else {
      filesNote.textContent = 'Reading ' + file.name + '…';
      const got = await convert(file.name.replace(/[\\/]/g, '_'), bytes, '.mus');
      if (!got.bytes) {
        filesNote.textContent = file.name + ' could not be read: ' + got.error + '. Nothing was copied.';
        return;
      }
      bytes = got.bytes;
      report = got.messages;
    }
    const name = dosName(file.name);
    const path = DRIVE + '/' + name;
    let exists = false;
    try { exists = FS.isFile(FS.stat(path).mode); } catch (e) { exists = false; }
    if (exists && !window.confirm(name + ' is already on drive C:. Replace it?')) {
      filesNote.textContent = name + ' stays as it was; nothing was copied.';
      return;
    }
    FS.writeFile(path, bytes);
    await store();
    filesNote.textContent = '';
    const head = document.createElement('p');
    head.textContent = (isMus ? 'Copied to C:\\' : 'Made C:\\') + name + (isMus ? '' : ' from ' + file.name) + '. Load it with F3.';
    filesNote.append(head);
    if (report.length) {
      const ul = document.createElement('ul');
      ul.className = 'report';
      for (const line of report) {
        const li = document.createElement('li');
        li.textContent = line.replace(/^warning: [^:]*: /, '');
        ul.append(li);
      }
      filesNote.append(ul);
    }
  }

  // Files dropped onto the page are opened the same way.
  document.addEventListener('dragover', e => { if (e.dataTransfer && [...e.dataTransfer.types].includes('Files')) e.preventDefault(); });
  document.addEventListener('drop', e => {
    if (!e.dataTransfer || !e.dataTransfer.files.length) return;
    e.preventDefault();
    (async () => {
      for (const f of e.dataTransfer.files) await openScore(f).catch(err => { filesNote.textContent = 'Could not open ' + f.name + ': ' + err; });
    })();
  });

  // ------------------------------------------------------------ scores as links

  // A score in a link's fragment: "tb1." NAME "." DATA, DATA the zlib stream
  // (its Adler-32 tells a damaged link) of a kind byte and the score: kind 0
  // the 1728 cells as bytes (a score the editor writes has no cell above
  // FFh), kind 1 the whole file. A one-page song is some 80 characters, a
  // full 24-page score under 2,000.
  const LINK = 'tb1.';
  const SCORE_FILE = 3458, CELLS = 1728, MAX_FRAGMENT = 8000;
  async function zlibStream(bytes, Stream) {
    const out = new Blob([bytes]).stream().pipeThrough(new Stream('deflate'));
    return new Uint8Array(await new Response(out).arrayBuffer());
  }
  function toBase64url(bytes) {
    let t = '';
    for (let i = 0; i < bytes.length; i++) t += String.fromCharCode(bytes[i]);
    return btoa(t).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  }
  function fromBase64url(t) {
    if (!/^[A-Za-z0-9_-]+$/.test(t) || t.length % 4 === 1) throw new Error('not base64url');
    const b = atob(t.replace(/-/g, '+').replace(/_/g, '/') + '==='.slice((t.length + 3) % 4));
    const out = new Uint8Array(b.length);
    for (let i = 0; i < b.length; i++) out[i] = b.charCodeAt(i);
    return out;
  }
  function isScore(bytes) { return bytes.length >= 2 && bytes[0] === 0xCD && bytes[1] === 0xAB; }

  async function scoreLink(name, bytes) {
    let payload;
    const cells = bytes.length === SCORE_FILE && isScore(bytes) &&
                  Array.from({ length: CELLS }, (_, i) => bytes[3 + 2 * i]).every(h => h === 0);
    if (cells) {
      payload = new Uint8Array(1 + CELLS);
      for (let i = 0; i < CELLS; i++) payload[1 + i] = bytes[2 + 2 * i];
    } else {
      payload = new Uint8Array(1 + bytes.length);
      payload[0] = 1;
      payload.set(bytes, 1);
    }
    const base = location.href.replace(/#.*$/, '').replace(/\?.*$/, '');
    return base + '#' + LINK + encodeURIComponent(name.replace(/\.MUS$/i, '')) + '.' +
           toBase64url(await zlibStream(payload, CompressionStream));
  }

  // The score a link's fragment holds: { name, bytes }; throws a reason.
  async function linkScore(fragment) {
    if (fragment.length > MAX_FRAGMENT) throw new Error('it is too long to be a tonebook score');
    const m = /^tb1\.([^.]+)\.(.+)$/.exec(fragment);
    if (!m) throw new Error('it is not a tonebook score');
    let name;
    try { name = decodeURIComponent(m[1]); } catch (e) { throw new Error('its name is damaged'); }
    if (dosName(name + '.MUS') !== name.toUpperCase() + '.MUS') throw new Error('its name is no DOS name');
    let payload;
    try { payload = await zlibStream(fromBase64url(m[2]), DecompressionStream); } catch (e) { throw new Error('it is damaged'); }
    let bytes;
    if (payload[0] === 0 && payload.length === 1 + CELLS) {
      bytes = new Uint8Array(SCORE_FILE);
      bytes[0] = 0xCD;
      bytes[1] = 0xAB;
      for (let i = 0; i < CELLS; i++) bytes[2 + 2 * i] = payload[1 + i];
    } else if (payload[0] === 1 && payload.length > 1 && payload.length <= 1 + MAX_OPEN_BYTES) {
      bytes = payload.slice(1);
    } else {
      throw new Error('it is damaged');
    }
    if (!isScore(bytes)) throw new Error('it is not a tonebook score');
    return { name: name.toUpperCase() + '.MUS', bytes };
  }

  function sameBytes(a, b) { return a.length === b.length && a.every((v, i) => v === b[i]); }

  // Opening a link: the score goes onto C: under its name, asking before it
  // replaces another; the fragment is dropped so that a reload asks nothing.
  async function openLink() {
    const fragment = location.hash.replace(/^#/, '');
    if (!fragment) return;
    history.replaceState(null, '', location.href.replace(/#.*$/, ''));
    let got;
    try {
      got = await linkScore(fragment);
    } catch (e) {
      filesNote.textContent = 'The link holds no score that can be opened (' + e.message + '); nothing was stored.';
      return;
    }
    const path = DRIVE + '/' + got.name;
    let old = null;
    try { old = readScore(path); } catch (e) { old = null; }
    if (old && sameBytes(old, got.bytes)) {
      filesNote.textContent = 'The link\'s score is already on C: as ' + got.name + '.';
      return;
    }
    if (old && !window.confirm(got.name + ' is already on drive C: with another score. Replace it with the link\'s?')) {
      filesNote.textContent = 'The link\'s score was not stored: ' + got.name + ' stays as it was.';
      return;
    }
    FS.writeFile(path, got.bytes);
    await store();
    filesNote.textContent = 'The link\'s score is on C: as ' + got.name + '. Load it with F3.';
  }
  window.addEventListener('hashchange', () => { if (runtimeUp) openLink().then(listFiles); });

  async function copyLink(name) {
    const url = await scoreLink(name, readScore(DRIVE + '/' + name));
    let copied = false;
    try { await navigator.clipboard.writeText(url); copied = true; } catch (e) { copied = false; }
    filesNote.textContent = '';
    const text = document.createElement('span');
    text.textContent = (copied ? 'Link to ' + name + ' copied: ' : 'Link to ' + name + ' (copy it): ');
    const field = document.createElement('input');
    field.type = 'text';
    field.readOnly = true;
    field.className = 'link';
    field.value = url;
    field.addEventListener('focus', () => field.select());
    filesNote.append(text, field);
    return url;
  }

  const openInput = document.getElementById('open-file');
  document.getElementById('open').addEventListener('click', () => openInput.click());
  openInput.addEventListener('change', () => {
    const files = [...openInput.files];
    openInput.value = '';
    (async () => {
      for (const f of files) await openScore(f).catch(e => { filesNote.textContent = 'Could not open ' + f.name + ': ' + e; });
    })();
  });

  // ------------------------------------------------------------ the module

  // Page options: ?clock=SECONDS starts the machine's clock that long after
  // midnight (0: as headless runs do) instead of at the time of day.
  const args = [];
  const query = new URLSearchParams(location.search);
  if (query.has('clock')) args.push('--clock', query.get('clock'));

  window.Module = {
    arguments: args,
    page: {
      sleep, turn, show, takeRedraw, sharp: () => sharp, audioRunning, audioQueued, audioPush, machineState,
      canvasWidth: () => canvas.width, canvasHeight: () => canvas.height,
    },
    preRun: [() => {
      FS.mkdir(DRIVE);
      FS.mount(IDBFS, {}, DRIVE);
      addRunDependency('drive C:');
      FS.syncfs(true, err => {
        if (err) filesNote.textContent = 'Drive C: could not be read from this browser: ' + err;
        watchDrive();
        openLink().catch(e => { filesNote.textContent = 'The link could not be opened: ' + e; }).finally(() => {
          listFiles();
          removeRunDependency('drive C:');
        });
      });
    }],
    onRuntimeInitialized: () => { runtimeUp = true; fitCanvas(); },
    print: t => console.log(t),
    printErr: t => console.warn(t),
    setStatus: t => { if (!running) statusLine.textContent = t; },
    onAbort: what => { statusLine.textContent = 'The machine stopped with an error: ' + what; },
  };

  // ------------------------------------------------------------ for scripts and tests

  let keysWatch = 0, keysPending = null;
  function picture(p) {
    if (!p) return null;
    const w = call('tb_picture_w'), h = call('tb_picture_h');
    return { w, h, pixels: HEAPU8.slice(p, p + w * h) };
  }
  window.tonebook = {
    ready,
    // The speaker's segments so far: start_us, dur_us, divisor, hz (as the headless trace).
    toneLog() {
      const tsv = callString('tb_tone_log');
      return tsv.trim().split('\n').slice(1).filter(l => l).map(l => {
        const [start_us, dur_us, divisor, hz] = l.split('\t');
        return { start_us: Number(start_us), dur_us: Number(dur_us), divisor: Number(divisor), hz };
      });
    },
    // Types a key script (as --keys) from now on, or with its times counted
    // from machine time opts.from_us. Resolves with the machine time it
    // started at once the script is used up, or once tonebook has ended
    // ({ start_us, ended: true }: the rest of the script is not typed). A
    // script replaced by the next one resolves then ({ replaced: true }).
    keys(spec, opts) {
      const from = opts && opts.from_us !== undefined ? Number(opts.from_us) : -1;
      const err = callString('tb_keys', [String(spec), from]);
      if (err) return Promise.reject(new Error(err));
      const start_us = call('tb_keys_from');
      wake();
      clearInterval(keysWatch);
      if (keysPending) keysPending({ start_us: keysPending.start_us, replaced: true });
      return new Promise(resolve => {
        keysPending = resolve;
        keysPending.start_us = start_us;
        keysWatch = setInterval(() => {
          if (call('tb_keys_done')) {
            clearInterval(keysWatch);
            keysPending = null;
            resolve(running ? { start_us } : { start_us, ended: true });
          }
        }, 20);
      });
    },
    now_us() { return call('tb_now_us'); },
    // The screen a key script's shot:NAME took: a byte per dot (1 lit),
    // 640 x 400 in graphics mode, 720 x 350 in text mode.
    shot(name) { return picture(call('tb_shot', [String(name)])); },
    // The screen last shown on the canvas, the same way.
    screen() { return picture(call('tb_screen')); },
    // Resolves once drive C: is in the browser's storage.
    stored() { return storing || Promise.resolve(); },
    audio() {
      return { state: audio ? audio.state : 'none', samples: call('tb_audio_samples'), gain: gain ? gain.gain.value : loudness() };
    },
    // The speaker plays a tune now (what Stop asks before it types Esc).
    playing() { return runtimeUp && running && !!call('tb_playing'); },
    files: scores,
    // A file's bytes as tbconv converts them (the page's converter).
    convert,
    // The link that holds a score of C: (as "Copy link" makes it).
    link: name => scoreLink(name, readScore(DRIVE + '/' + name)),
    // "Sing or play" once it has been pressed (null before): state(),
    // lastTake() (the last take as a WAV), hear(name, wavBytes).
    singer: () => singerUp,
  };

  // Offline after one visit: the service worker keeps the page and the
  // machine. It is registered a few seconds after the machine has started,
  // so that its copy of the files takes nothing from the title's start.
  function registerWorker() {
    if (!('serviceWorker' in navigator) || !window.isSecureContext) return;
    navigator.serviceWorker.register('sw.js').catch(e => console.warn('no offline copy: ' + e));
  }
  ready.then(() => setTimeout(registerWorker, 3000));

  canvas.focus();
})();
