// The page's side of the browser's back end (web.cpp calls these through Module.tavoline): the
// canvas drawn at the browser's animation frames, the keys and touches queued for the game's
// waits, the sleeps of those waits, the screen's text for screen readers, the sound's worklet,
// and the page's own files (the best score in local storage, a recording to download, one
// dropped to replay). Built into tavoline.html before emscripten's own code.
/* global Module, FS, HEAPU8, HEAP16, _tavoline_render, abort */
Module.tavoline = (function () {
  'use strict';
  const $ = (id) => document.getElementById(id);
  // A browser without what the page is built on gets one line saying so, not a black page.
  const lacking = typeof WebAssembly !== 'object'
    ? 'This browser has no WebAssembly (or has it turned off), which Tavoline is built on.'
    : typeof DecompressionStream !== 'function'
      ? 'This browser cannot unpack gzip (it has no DecompressionStream), which Tavoline\'s page needs:' +
        ' Chromium 80, Firefox 113 and Safari 16.4 or later can.'
      : null;
  if (lacking !== null) {
    $('stage').hidden = true;
    $('lacks').textContent = lacking;
    $('lacks').hidden = false;
    throw new Error(lacking);
  }
  const canvas = $('canvas');
  const board = $('board');
  const context = canvas.getContext('2d', { alpha: false });
  const RATE = 48000; // the native speaker's rate (pc/tone.h)
  const AHEAD_FRAMES = 2400; // the samples made ahead of the audio clock: 50 ms
  const START_FRAMES = 1440; // where a stream starts, ahead of the clock: 30 ms
  const SWIPE_PX = 24; // a touch that moves less is a tap
  const BEST_KEY = 'tavoline.best';
  const DAMAGED_KEY = 'tavoline.best.damaged';

  const keys = []; // {code, letter, mods, text}, for the game's next wait
  let waker = null; // ends the sleep the game is in
  let sleepforkey = false;
  let replay = null; // the bytes of a recording dropped on the page
  let pending = null; // the canvas's area to draw at the next animation frame
  let lines = []; // the screen's text as the live region shows it
  let screentext = null;
  let title = 'Tavoline';
  const immediate = new MessageChannel(); // a sleep of no time, without setTimeout's clamp
  let immediatewake = null;
  immediate.port1.onmessage = () => { if (immediatewake) { const w = immediatewake; immediatewake = null; w(); } };

  function wake() {
    if (waker !== null) {
      const w = waker;
      waker = null;
      w();
    }
  }

  // The screen's text, one element a row: read on demand, never announced as it changes (every
  // move would be read out as block symbols). The live region says what a player needs: the
  // status line when it changes, the question a box asks, the line on leaving.
  const screen = $('screen');
  for (let row = 0; row < 25; ++row) {
    screen.appendChild(document.createElement('div'));
    lines.push('');
  }
  let announcedstatus = '';
  function announce(text) {
    const said = $('said');
    if (text !== '' && said.textContent !== text) said.textContent = text;
  }

  // What the screen asks, and the answers a touch screen shows beside the picture for it. The
  // question is read from the screen's text, as a player reads it: the game's boxes, the title,
  // the page's own lines. A remote's screen is the host's: only the host's keys answer it, except
  // the remote's own "Leave (Y/N)?".
  // The first that the screen shows is asked (the code's line stays under the role's question).
  const QUESTIONS = [
    { ask: 'yn', test: /Leave \(Y\/N\)\?/, remote: true },
    { ask: 'yn', test: /Quit \(Y\/N\)\?/ },
    { ask: 'code', test: /The (join|watch) code:/, remote: true },
    { ask: 'role', test: /Join the game \(J\), or watch it \(W\)\?/, remote: true },
    { ask: 'space', test: /Push Space|Press any key to continue|Press a key to (play|connect) again/ },
  ];
  const ANSWERS = { yn: ['yes', 'no'], role: ['join', 'watch'], code: ['codeform'], space: ['space'] };
  let remote = 0; // 1 a guest's screen of a host's game, 2 a watcher's
  let asking = null;
  let askedwords = '';
  const BOX_LEFT = 25; // the columns of the game's boxes
  const BOX_RIGHT = 55;
  function answer(rows) {
    const text = rows.join('\n');
    const found = QUESTIONS.find((q) => q.test.test(text));
    const hosts = found !== undefined && remote !== 0 && !found.remote;
    const ask = found === undefined || hosts ? null : found.ask;
    const status = $('status');
    status.hidden = !hosts;
    if (hosts) status.textContent = "Waiting for the host's key";
    const statusline = (rows[0] || '').replace(/\s+/g, ' ').trim();
    if (statusline !== announcedstatus && /\d/.test(statusline) && !/[▀▄█]/.test(statusline)) {
      announcedstatus = statusline;
      announce(statusline);
    }
    // The question's own words: a box's inside (its row has the board's cells beside it), or
    // the line; what is no letter of the text (a worm, a wall, a frame) left out.
    const row = found === undefined ? '' : rows.find((r) => found.test.test(r)) || '';
    const at = row.search(found === undefined ? /$/ : found.test);
    const words = (at >= BOX_LEFT && at < BOX_RIGHT ? row.slice(BOX_LEFT, BOX_RIGHT) : row)
      .replace(/[^\x20-\x7e]/g, ' ').replace(/\s+/g, ' ').trim();
    if (words !== askedwords) {
      askedwords = words;
      // The line on leaving is said with the line itself.
      if (words !== '' && !/again\.$/.test(words)) announce(hosts ? "Waiting for the host's key" : words);
    }
    if (ask === asking) return;
    asking = ask;
    for (const [key, ids] of Object.entries(ANSWERS)) {
      for (const id of ids) $(id).hidden = key !== ask;
    }
  }

  function frame() {
    if (pending !== null) {
      const p = pending;
      pending = null;
      if (canvas.width !== p.width || canvas.height !== p.height) {
        canvas.width = p.width;
        canvas.height = p.height;
        p.x0 = 0; p.y0 = 0; p.x1 = p.width; p.y1 = p.height;
      }
      const bytes = new Uint8ClampedArray(HEAPU8.buffer, p.pixels, p.width * p.height * 4);
      context.putImageData(new ImageData(bytes, p.width, p.height), 0, 0, p.x0, p.y0,
                           p.x1 - p.x0, p.y1 - p.y0);
      api.frames += 1;
    }
    if (screentext !== null) {
      const rows = screentext.split('\n');
      screentext = null;
      for (let row = 0; row < 25; ++row) {
        const text = rows[row] || '';
        if (text !== lines[row]) {
          lines[row] = text;
          screen.children[row].textContent = text;
        }
      }
      if (document.title !== title) document.title = title;
      if (api.titleshown === null && lines.some((line) => /Press any key to continue/.test(line))) {
        api.titleshown = performance.now(); // the title's first complete frame (for the bench)
      }
      answer(rows);
    }
    framerequested = false;
  }
  let framerequested = false;
  function requestframe() {
    if (!framerequested) {
      framerequested = true;
      requestAnimationFrame(frame);
    }
  }

  // Sound: the worklet plays the samples the game's renderer makes, as they come.
  // Each block comes with the frame of the audio clock it starts at: a block that comes late
  // loses what is past rather than putting off all that follows, so that every note keeps its
  // place on the clock (`lost` counts those frames, for the tests).
  const WORKLET = `
    class TavolineSpeaker extends AudioWorkletProcessor {
      constructor() {
        super();
        this.queue = [];
        this.tap = false;
        this.lost = 0;
        this.port.onmessage = (e) => {
          if (e.data.tap !== undefined) { this.tap = e.data.tap; } else { this.queue.push(e.data); }
        };
      }
      process(inputs, outputs) {
        const out = outputs[0][0];
        out.fill(0);
        const end = currentFrame + out.length;
        while (this.queue.length > 0) {
          const block = this.queue[0];
          const blockend = block.at + block.samples.length;
          const start = block.next ?? block.at; // its first frame not yet played
          const from = Math.max(block.at, currentFrame);
          const to = Math.min(blockend, end);
          if (from > start) this.lost += Math.min(from, blockend) - start;
          if (to > from) out.set(block.samples.subarray(from - block.at, to - block.at), from - currentFrame);
          block.next = Math.max(to, from);
          if (blockend <= end) { this.queue.shift(); } else { break; }
        }
        if (this.tap) this.port.postMessage({ at: currentFrame, samples: out.slice(0), lost: this.lost });
        return true;
      }
    }
    registerProcessor('tavoline-speaker', TavolineSpeaker);`;
  const sound = { context: null, node: null, rendered: 0, timer: null, tap: null, wanted: false,
                  caughtup: 0 }; // caughtup: the frames of silence put in by catching up, for tests

  // Where the worklet's code is loaded from. Served over http(s), a blob: of the page's own: a
  // blob: can only be made by a script already running in the page, so a host's policy that lets
  // blob: scripts run (and no data: ones) gives markup put into the page no script of its own.
  // Opened from disk, a data: address, which a file:// page may load, unlike a blob: of its own.
  function workletaddress() {
    if (location.protocol === 'http:' || location.protocol === 'https:') {
      return URL.createObjectURL(new Blob([WORKLET], { type: 'text/javascript' }));
    }
    return 'data:text/javascript;base64,' + btoa(WORKLET);
  }

  // The context is made at the first gesture (a key, a tap), as browsers let a page's sound
  // start, so that no context is refused; the page says so until then. Where the browser lets
  // sound start at once (a silent sound plays), it is made as the game starts.
  const SILENCE = 'data:audio/wav;base64,UklGRiYAAABXQVZFZm10IBAAAAABAAEAgLsAAIC7AAABAAgAZGF0YQIAAACAgA==';
  // A host's page (at the root of its port) loads no medium under the host's policy: its sound
  // waits for a gesture.
  const hostspage = (location.protocol === 'http:' || location.protocol === 'https:') &&
                    location.pathname === '/';
  async function maystart() {
    if (navigator.userActivation && navigator.userActivation.hasBeenActive) return true;
    if (hostspage) return false;
    try {
      await new Audio(SILENCE).play();
      return true;
    } catch (e) {
      return false;
    }
  }
  // Asked as the page starts, so that the answer is there when the game's sound starts (the
  // stream keeps only 100 ms behind the game's clock).
  const mayplay = maystart();
  async function startaudio() {
    try {
      sound.context = new AudioContext({ sampleRate: RATE, latencyHint: 'interactive' });
      sound.context.onstatechange = () => {
        $('notice').hidden = sound.context.state === 'running';
      };
      $('notice').hidden = sound.context.state === 'running';
      await sound.context.audioWorklet.addModule(workletaddress());
      sound.node = new AudioWorkletNode(sound.context, 'tavoline-speaker',
                                        { numberOfInputs: 0, outputChannelCount: [1] });
      sound.node.port.onmessage = (e) => { if (sound.tap) sound.tap.push(e.data); };
      if (sound.tap) sound.node.port.postMessage({ tap: true });
      sound.node.connect(sound.context.destination);
      sound.timer = setInterval(pump, 10);
      $('notice').hidden = sound.context.state === 'running';
      if (sound.context.state !== 'running') sound.context.resume().catch(() => {});
    } catch (e) {
      // No sound on this browser: the game plays in silence at the same pace.
      api.soundfault = String(e);
      $('notice').hidden = true;
    }
  }

  // The samples up to AHEAD_FRAMES past the audio clock, made by the game's renderer now.
  function pump() {
    if (sound.node === null || sound.context.state !== 'running') return;
    const now = Math.floor(sound.context.currentTime * RATE);
    const target = now + AHEAD_FRAMES;
    // The stream starts at the clock (and after a hold, catches up with it), never ahead by more
    // than AHEAD_FRAMES: an event comes before the samples it falls on are made.
    // Its first block starts a little ahead, as every later one does, so that it reaches the
    // worklet before its time.
    if (sound.rendered < now) {
      if (sound.rendered > 0) sound.caughtup += now + START_FRAMES - sound.rendered;
      sound.rendered = now + START_FRAMES;
    }
    let count = target - sound.rendered;
    while (count > 0) {
      const n = Math.min(count, RATE / 4);
      const at = _tavoline_render(n) >> 1;
      const block = new Float32Array(n);
      for (let i = 0; i < n; ++i) block[i] = HEAP16[at + i] / 32768;
      if (api.rendered) api.rendered.push(HEAP16.slice(at, at + n));
      sound.node.port.postMessage({ at: sound.rendered, samples: block }, [block.buffer]);
      sound.rendered += n;
      count -= n;
    }
  }

  function gesture() {
    if (sound.wanted && sound.context === null) {
      startaudio();
    } else if (sound.context !== null && sound.context.state !== 'running') {
      sound.context.resume().catch(() => {});
    }
  }

  // Keys.
  function modifiers(e) {
    return (e.ctrlKey ? 1 : 0) | (e.altKey ? 2 : 0) | (e.shiftKey ? 4 : 0) |
           (e.getModifierState && e.getModifierState('CapsLock') ? 8 : 0) |
           (e.getModifierState && e.getModifierState('NumLock') ? 16 : 0);
  }
  function queue(code, letter, mods, text) {
    keys.push({ code, letter, mods, text });
    if (sleepforkey) wake();
  }
  function togglefullscreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen().catch(() => {});
    } else if (document.documentElement.requestFullscreen) {
      document.documentElement.requestFullscreen().catch(() => {});
    }
  }
  window.addEventListener('keydown', (e) => {
    gesture();
    if (e.code === 'F11' || (e.altKey && (e.code === 'Enter' || e.code === 'NumpadEnter'))) {
      e.preventDefault();
      if (!e.repeat) togglefullscreen();
      return;
    }
    // The code's field types for itself (its Enter sends the code); a control keeps Tab, and
    // Enter and Space press it; every other key is the game's.
    const target = e.target && e.target.tagName;
    if (target === 'INPUT') return;
    if (e.code === 'Tab') return;
    if ((target === 'BUTTON' || target === 'A') && (e.code === 'Enter' || e.code === 'Space')) return;
    const browserkey = e.ctrlKey || e.metaKey || /^F([1-9]|1[0-2])$/.test(e.code);
    if (!browserkey) e.preventDefault(); // the arrows and Space never scroll the page
    const letter = /^[a-zA-Z]$/.test(e.key) ? e.key.toLowerCase().charCodeAt(0) : 0;
    const text = Array.from(e.key).length === 1 ? e.key : '';
    queue(e.code, letter, modifiers(e), text);
  });

  // Touch: a swipe on the board steers Diroz, a tap is Space; P and Esc are buttons.
  let touch = null;
  board.addEventListener('pointerdown', (e) => {
    gesture();
    if (e.pointerType === 'mouse') return;
    touch = { x: e.clientX, y: e.clientY, id: e.pointerId };
    e.preventDefault();
  });
  board.addEventListener('pointerup', (e) => {
    if (touch === null || touch.id !== e.pointerId) return;
    const dx = e.clientX - touch.x;
    const dy = e.clientY - touch.y;
    touch = null;
    if (Math.max(Math.abs(dx), Math.abs(dy)) < SWIPE_PX) {
      queue('Space', 0, 0, ' ');
    } else if (Math.abs(dx) > Math.abs(dy)) {
      queue(dx > 0 ? 'ArrowRight' : 'ArrowLeft', 0, 0, '');
    } else {
      queue(dy > 0 ? 'ArrowDown' : 'ArrowUp', 0, 0, '');
    }
  });
  board.addEventListener('pointercancel', () => { touch = null; });
  function button(id, code, letter, text) {
    $(id).addEventListener('click', (e) => {
      gesture();
      queue(code, letter, 0, text);
      e.currentTarget.blur();
      canvas.focus();
    });
  }
  button('pause', 'KeyP', 112, 'p');
  button('escape', 'Escape', 0, '');
  button('yes', 'KeyY', 121, 'y');
  button('no', 'KeyN', 110, 'n');
  button('space', 'Space', 0, ' ');
  button('join', 'KeyJ', 106, 'j');
  button('watch', 'KeyW', 119, 'w');
  // The code from its field: handed to the program with an Enter, which takes it as the line
  // typed on the screen and checks it so (one key at a time, the keyboard's buffer would drop
  // a code's doubled character as a held key's repeat).
  let fieldcode = null;
  $('codeform').addEventListener('submit', (e) => {
    e.preventDefault();
    gesture();
    fieldcode = $('code').value;
    queue('Enter', 0, 0, '');
    $('code').blur();
    canvas.focus();
  });
  function about(shown) {
    $('licence').hidden = !shown;
    $('about').setAttribute('aria-expanded', String(shown));
  }
  $('about').addEventListener('click', () => about($('licence').hidden));
  $('close').addEventListener('click', () => { about(false); canvas.focus(); });

  // Pads (the browser's Gamepad API, its standard layout), read at the animation frames while
  // one is connected, never otherwise: the d-pad or the left stick steers, the first pad Diroz,
  // the second Ruva (as W A S D by their places); A or Start is Space, Start pauses in play, B or
  // Back is Esc; at a Y/N question A is Y and B, Back or Start N. A pad's presses are keys, as a
  // keyboard's: a recording holds them as it holds those.
  const PAD_A = 0;
  const PAD_B = 1;
  const PAD_BACK = 8;
  const PAD_START = 9;
  const PAD_DPAD = { 12: 'Up', 13: 'Down', 14: 'Left', 15: 'Right' };
  const RUVA = { Up: 'w', Down: 's', Left: 'a', Right: 'd' };
  const STICK = 0.5; // how far the stick leans before it steers
  const padstate = new Map(); // a pad's index: its direction and buttons at the last reading
  let padding = false;
  function letterkey(letter) { queue(`Key${letter.toUpperCase()}`, letter.charCodeAt(0), 0, letter); }
  function padbutton(button) {
    const yn = asking === 'yn';
    if (button === PAD_A) {
      if (yn) letterkey('y'); else queue('Space', 0, 0, ' ');
    } else if (button === PAD_B || button === PAD_BACK) {
      if (yn) letterkey('n'); else queue('Escape', 0, 0, '');
    } else if (yn) {
      letterkey('n');
    } else if (asking !== null) {
      queue('Space', 0, 0, ' ');
    } else {
      letterkey('p');
    }
  }
  function readpads() {
    const found = navigator.getGamepads ? Array.from(navigator.getGamepads()) : [];
    const connected = found.filter((pad) => pad && pad.connected);
    connected.forEach((pad, seat) => {
      const before = padstate.get(pad.index) || { way: null, held: [] };
      const held = (i) => Boolean(pad.buttons[i] && pad.buttons[i].pressed);
      let way = null;
      Object.keys(PAD_DPAD).forEach((i) => { if (held(Number(i))) way = PAD_DPAD[i]; });
      const x = pad.axes[0] || 0;
      const y = pad.axes[1] || 0;
      if (way === null && Math.max(Math.abs(x), Math.abs(y)) > STICK) {
        way = Math.abs(x) > Math.abs(y) ? (x > 0 ? 'Right' : 'Left') : (y > 0 ? 'Down' : 'Up');
      }
      if (way !== null && way !== before.way && seat < 2) {
        if (seat === 0) queue(`Arrow${way}`, 0, 0, ''); else letterkey(RUVA[way]);
      }
      const now = [PAD_A, PAD_B, PAD_BACK, PAD_START].map(held);
      [PAD_A, PAD_B, PAD_BACK, PAD_START].forEach((button, i) => {
        if (now[i] && !before.held[i] && seat < 2) padbutton(button);
      });
      padstate.set(pad.index, { way, held: now });
    });
    padding = connected.length > 0;
    if (padding) requestAnimationFrame(readpads); else padstate.clear();
  }
  window.addEventListener('gamepadconnected', () => {
    if (!padding) {
      padding = true;
      requestAnimationFrame(readpads);
    }
  });

  // A recording dropped on the page, or opened with the button, plays back.
  function takefile(file) {
    if (!file) return;
    file.arrayBuffer().then((buffer) => {
      replay = new Uint8Array(buffer);
      wake();
    });
  }
  window.addEventListener('dragover', (e) => e.preventDefault());
  window.addEventListener('drop', (e) => {
    e.preventDefault();
    gesture();
    takefile(e.dataTransfer && e.dataTransfer.files[0]);
  });
  $('open').addEventListener('click', (e) => { e.currentTarget.blur(); gesture(); $('file').click(); });
  $('file').addEventListener('change', (e) => { takefile(e.target.files[0]); e.target.value = ''; });

  document.addEventListener('visibilitychange', wake);

  // The picture: the largest 4:3 of the board's device pixels, drawn by the program at that
  // size (a whole multiple of the text mode's picture dot for dot). The size is taken when the
  // board's changes, never in a wait: reading it there would lay the page out each time.
  let canvassize = null;
  function fit(width, height) {
    const ratio = window.devicePixelRatio || 1;
    const across = Math.round(width * ratio);
    const down = Math.round(height * ratio);
    let w = across;
    let h = down;
    if (w * 3 > h * 4) w = Math.floor((h * 4) / 3); else h = Math.floor((w * 3) / 4);
    w = Math.max(1, w);
    h = Math.max(1, h);
    const style = canvas.style;
    style.width = `${w / ratio}px`;
    style.height = `${h / ratio}px`;
    // On whole device pixels, so that none of the picture's is blended by the browser.
    style.left = `${Math.floor((across - w) / 2) / ratio}px`;
    style.top = `${Math.floor((down - h) / 2) / ratio}px`;
    if (canvassize === null || canvassize.w !== w || canvassize.h !== h) {
      canvassize = { w, h };
      wake();
    }
  }
  function boardsize() {
    if (canvassize === null) {
      const box = board.getBoundingClientRect();
      fit(box.width, box.height);
    }
    return canvassize;
  }
  new ResizeObserver((entries) => {
    const box = entries[entries.length - 1].contentRect;
    fit(box.width, box.height);
  }).observe(board);

  function storage() {
    try { return window.localStorage; } catch (e) { return null; }
  }
  function dirname(path) { return path.substring(0, path.lastIndexOf('/')) || '/'; }
  // The file's bytes as text, whole: the runtime's own reading as text stops at a NUL byte.
  function readtext(path) {
    try { return new TextDecoder().decode(FS.readFile(path)); } catch (e) { return null; }
  }

  const api = {
    frames: 0,
    titleshown: null, // when the title's first complete frame was drawn
    shows: null, // for the bench: when each changed screen was shown, when set to []
    rendered: null, // for tests: the samples made, when set to []
    soundfault: null,
    query: () => window.location.search,
    wake, // ends the game's sleep: a message came on the remote's socket
    sleep(ms, untilkey) {
      return new Promise((resolve) => {
        let timer = null;
        const done = () => {
          if (timer !== null) clearTimeout(timer);
          immediatewake = null;
          waker = null;
          sleepforkey = false;
          resolve();
        };
        waker = done;
        sleepforkey = untilkey;
        if (untilkey && keys.length > 0) {
          done();
        } else if (ms === 0) {
          immediatewake = done;
          immediate.port2.postMessage(0);
        } else if (ms > 0) {
          // Whole milliseconds, rounded up, as the window's waits: a timer may come a fraction
          // early, and the game would then spin on sleeps of no time up to its deadline. Waking
          // a little late costs nothing: the delay clock keeps its own deadlines.
          timer = setTimeout(done, Math.ceil(ms));
        }
      });
    },
    nextkey(code, letter, mods, text, textsize) {
      const key = keys.shift();
      if (key === undefined) return 0;
      stringToUTF8(key.code, code, 32);
      HEAP32[letter >> 2] = key.letter;
      HEAP32[mods >> 2] = key.mods;
      stringToUTF8(key.text, text, textsize);
      return 1;
    },
    hidden: () => document.hidden,
    replaywaiting: () => replay !== null,
    canvaswidth: () => boardsize().w,
    canvasheight: () => boardsize().h,
    // The program's screen is a remote's of a host's game (1 a guest's, 2 a watcher's), or 0.
    remote(role) { remote = role; },
    // The code sent from the field since the last call, or ''.
    fieldcode() {
      const code = fieldcode === null ? '' : fieldcode;
      fieldcode = null;
      return code;
    },
    draw(pixels, width, height, x, y, w, h) {
      if (pending === null || pending.width !== width || pending.height !== height ||
          pending.pixels !== pixels) {
        const full = pending !== null;
        pending = { pixels, width, height, x0: x, y0: y, x1: x + w, y1: y + h };
        if (full) { pending.x0 = 0; pending.y0 = 0; pending.x1 = width; pending.y1 = height; }
      } else {
        pending.x0 = Math.min(pending.x0, x);
        pending.y0 = Math.min(pending.y0, y);
        pending.x1 = Math.max(pending.x1, x + w);
        pending.y1 = Math.max(pending.y1, y + h);
      }
      requestframe();
    },
    screentext(text, newtitle) {
      if (api.shows) api.shows.push(performance.now());
      screentext = text;
      title = newtitle;
      requestframe();
    },
    say(text) { $('said').textContent = text; },
    usage(problem, usage, help) {
      $('stage').hidden = true;
      const out = $('usage');
      out.textContent = problem + '\n' + usage + '\n' + help;
      out.hidden = false;
      document.title = 'Tavoline: ' + problem.replace(/^tavoline: /, '');
    },
    startsound(amplitude) {
      if (amplitude <= 0 || sound.wanted) return;
      sound.wanted = true;
      mayplay.then((now) => {
        if (sound.context !== null) return;
        if (now) startaudio(); else $('notice').hidden = false;
      });
    },
    // For the tests: the worklet's output from here on, block by block.
    tapaudio() {
      sound.tap = [];
      sound.caughtup = 0;
      if (sound.node) sound.node.port.postMessage({ tap: true });
      return true;
    },
    tapped: () => sound.tap,
    caughtup: () => sound.caughtup,
    // For the tests: the canvas brought up to date now, as the next animation frame would.
    flush() { frame(); },
    audioready: () => sound.node !== null,
    audiomade: () => sound.context !== null,
    audiorunning: () => sound.context !== null && sound.context.state === 'running',
    loadbest(path) {
      const store = storage();
      const text = store && store.getItem(BEST_KEY);
      if (text === null || text === undefined) return;
      try {
        FS.mkdirTree(dirname(path));
        FS.writeFile(path, text);
      } catch (e) { /* no best this time */ }
    },
    savebest(path) {
      const store = storage();
      if (!store) return;
      try {
        const text = readtext(path);
        if (text !== null) store.setItem(BEST_KEY, text); else store.removeItem(BEST_KEY);
        const damaged = readtext(path + '.damaged');
        if (damaged !== null) {
          store.setItem(DAMAGED_KEY, damaged);
          FS.unlink(path + '.damaged');
        }
      } catch (e) { /* a full or refused storage: the best stays for this page */ }
    },
    takereplay(path) {
      if (replay === null) return false;
      FS.writeFile(path, replay);
      replay = null;
      return true;
    },
    offerrecording(path) {
      let bytes;
      try { bytes = FS.readFile(path); } catch (e) { return; }
      const link = $('download');
      if (link.href) URL.revokeObjectURL(link.href);
      link.href = URL.createObjectURL(new Blob([bytes], { type: 'text/plain' }));
      link.download = 'tavoline-' + new Date().toISOString().replace(/[:.]/g, '-') + '.rec';
      link.hidden = false;
    },
  };
  // Served over http(s) from its own folder (not a host's port, which serves the page alone):
  // the manifest, so that the page can be installed, and the service worker that keeps it for
  // playing offline. From disk the page is whole without them.
  if ((location.protocol === 'http:' || location.protocol === 'https:') && !hostspage) {
    const manifest = document.createElement('link');
    manifest.rel = 'manifest';
    manifest.href = 'tavoline.webmanifest';
    document.head.appendChild(manifest);
    if ('serviceWorker' in navigator) {
      window.addEventListener('load', () => {
        navigator.serviceWorker.register('tavoline-sw.js', { scope: 'tavoline.html' }).catch(() => { /* plays online only */ });
      });
    }
  }
  window.tavoline = api;
  // At the first frame: focusing now would lay the page out before the program has started.
  requestAnimationFrame(() => canvas.focus());
  return api;
})();

// The program's code, built into the page by its build (cmake/minifypage.cjs) as the base64 of
// its bytes gzipped, in place of this word; compiled and started through the runtime's documented
// hook as soon as the browser has decoded and inflated them: the runtime's own way fetches a data:
// address through the browser's loader (which a host's policy refuses) and waits a task for the
// compiled code.
Module.instantiateWasm = (imports, receive) => {
  const text = '@TAVOLINE_PACKED_CODE@';
  let bytes;
  if (Uint8Array.fromBase64) {
    bytes = Uint8Array.fromBase64(text);
  } else {
    // Browsers before Uint8Array.fromBase64: atob's string, a byte a character.
    const binary = atob(text);
    bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
  }
  const start = (code) => receive(new WebAssembly.Instance(new WebAssembly.Module(code), imports));
  // Read in the page's own microtasks: a Blob's stream would wait for tasks.
  (async () => {
    const reader = new Response(bytes).body.pipeThrough(new DecompressionStream('gzip')).getReader();
    const parts = [];
    let size = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      parts.push(value);
      size += value.length;
    }
    const code = new Uint8Array(size);
    let at = 0;
    for (const part of parts) {
      code.set(part, at);
      at += part.length;
    }
    start(code);
  })().catch((e) => abort(String(e)));
  return {};
};
