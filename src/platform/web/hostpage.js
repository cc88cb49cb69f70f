// The hosting page's side (hostpage.cpp calls these through Module.tavolinehost): beside the board,
// the join and watch links, each with a button to copy it, one to share it where the browser has
// a share sheet, and its QR code to scan from another phone's screen; the button that sends the
// guest away (F9); and the byes the page sends as it closes. The Host button of a page that plays
// alone. The QR codes are drawn by Debian's qrcode-generator (node-qrcode-generator), built into
// the page before this.
/* global Module, qrcode */
Module.tavolinehost = (function () {
  'use strict';
  const $ = (id) => document.getElementById(id);
  const RELAY_KEY = 'tavoline.relay';
  const QR_DOT = 4; // canvas pixels a module
  const QR_SHOWN_PX = 168; // its width on the page: scanned from another phone's screen
  const QR_MARGIN = 4; // the quiet zone, in modules

  let panel = null;
  let status = null;
  const rows = {};

  function make(tag, style, text) {
    const e = document.createElement(tag);
    Object.assign(e.style, style || {});
    if (text !== undefined) e.textContent = text;
    return e;
  }
  const BUTTON = { font: '13px monospace', color: '#fff', background: '#0000aa',
                   border: '1px solid #aaa', borderRadius: '4px', padding: '3px 8px', margin: '2px' };

  // The link's QR code, drawn module by module: black on white, with its quiet zone.
  function drawqr(canvas, text) {
    const code = qrcode(0, 'M');
    code.addData(text, 'Byte');
    code.make();
    const count = code.getModuleCount();
    const size = (count + 2 * QR_MARGIN) * QR_DOT;
    canvas.width = size;
    canvas.height = size;
    canvas.style.width = `${Math.min(QR_SHOWN_PX, size)}px`;
    const c = canvas.getContext('2d');
    c.fillStyle = '#fff';
    c.fillRect(0, 0, size, size);
    c.fillStyle = '#000';
    for (let r = 0; r < count; ++r) {
      for (let col = 0; col < count; ++col) {
        if (code.isDark(r, col)) {
          c.fillRect((col + QR_MARGIN) * QR_DOT, (r + QR_MARGIN) * QR_DOT, QR_DOT, QR_DOT);
        }
      }
    }
    canvas.dataset.modules = String(count);
  }

  async function copy(text, button) {
    let done = false;
    try {
      await navigator.clipboard.writeText(text);
      done = true;
    } catch (e) {
      // No clipboard for this page (plain http): the old way, through a selected field.
      const field = make('textarea', { position: 'fixed', opacity: '0' });
      field.value = text;
      document.body.appendChild(field);
      field.select();
      try { done = document.execCommand('copy'); } catch (e2) { done = false; }
      field.remove();
    }
    const was = button.textContent;
    button.textContent = done ? 'Copied' : 'Copy by hand';
    setTimeout(() => { button.textContent = was; }, 1500);
  }

  function back() {
    const canvas = $('canvas');
    if (canvas) canvas.focus();
  }

  // One link's row: what it is for, the link itself, its buttons and its QR code.
  function row(which, title) {
    const box = make('section', { margin: '0 0 10px 0' });
    box.id = `host-${which}`;
    box.appendChild(make('div', { color: '#fff', fontWeight: 'bold' }, title));
    const link = make('a', { display: 'block', color: '#5ff', wordBreak: 'break-all',
                             fontSize: '12px', margin: '2px 0' });
    link.className = 'link';
    link.target = '_blank';
    link.rel = 'noopener';
    box.appendChild(link);
    const buttons = make('div');
    const copybutton = make('button', BUTTON, 'Copy');
    copybutton.type = 'button';
    copybutton.className = 'copy';
    copybutton.addEventListener('click', () => { copy(link.href, copybutton); back(); });
    buttons.appendChild(copybutton);
    if (navigator.share) {
      const share = make('button', BUTTON, 'Share');
      share.type = 'button';
      share.className = 'share';
      share.addEventListener('click', () => {
        navigator.share({ title: 'Tavoline', text: title, url: link.href }).catch(() => {});
        back();
      });
      buttons.appendChild(share);
    }
    box.appendChild(buttons);
    const qr = make('canvas', { display: 'block', imageRendering: 'pixelated', marginTop: '4px',
                                maxWidth: '100%' });
    qr.className = 'qr';
    qr.setAttribute('role', 'img');
    qr.setAttribute('aria-label', `QR code of the link to ${which}`);
    box.appendChild(qr);
    const line = make('div', { fontSize: '11px', color: '#888', wordBreak: 'break-all' });
    line.className = 'line';
    box.appendChild(line);
    rows[which] = { link, qr, line };
    return box;
  }

  function makepanel() {
    panel = make('aside', { flex: '0 0 auto', maxWidth: '220px', overflowY: 'auto', padding: '8px',
                            background: '#111', color: '#ccc', font: '13px/1.35 monospace' });
    panel.id = 'hosting';
    panel.setAttribute('aria-label', 'This game\'s links');
    if (window.matchMedia && window.matchMedia('(orientation: portrait)').matches) {
      panel.style.maxWidth = 'none';
      panel.style.maxHeight = '45%';
    }
    panel.appendChild(row('join', 'Join: steer Ruva'));
    panel.appendChild(row('watch', 'Watch'));
    status = make('div', { margin: '4px 0' });
    status.id = 'host-seat';
    panel.appendChild(status);
    const away = make('button', BUTTON, 'Send the guest away (F9)');
    away.type = 'button';
    away.id = 'host-sendaway';
    away.disabled = true;
    away.addEventListener('click', () => {
      window.dispatchEvent(new KeyboardEvent('keydown', { code: 'F9', key: 'F9' }));
      back();
    });
    panel.appendChild(away);
    const stage = $('stage');
    (stage || document.body).appendChild(panel);
    window.dispatchEvent(new Event('resize')); // the board has less room: the game measures again
  }

  // The host's carrier of its stream through the relay (net/relaystream.h is the stream itself,
  // in the program's code): NATS's few lines over the relay's WebSocket, and the sealing of
  // relay.js, each message in turn. What the host publishes is sealed and sent in order; what
  // comes on the back channels is opened and waits, with its sender, for the host's next wait.
  const carrier = (function () {
    const text = new TextEncoder();
    const LAST_WORD = BigInt(1) << BigInt(62); // a sequence far past any a game reaches
    const state = { ws: null, open: false, connections: 0, failed: null, inbox: [], url: '',
                    me: null, stream: null, toguest: null, watchers: null, guests: null,
                    subjects: [], shutdown: false, backoff: 50, lastwords: null };
    let chain = Promise.resolve();
    let lines = new Uint8Array(0);
    const then = (f) => { chain = chain.then(f).catch(() => {}); };
    const wake = () => { if (Module.tavoline && Module.tavoline.wake) Module.tavoline.wake(); };
    function send(line, payload) {
      const s = Module.tavolinerelay.sealing;
      if (state.ws && state.ws.readyState === 1) {
        state.ws.send(payload ? s.concat(text.encode(line), payload, text.encode('\r\n')) : text.encode(line));
      }
    }
    function subscribe(name) {
      state.subjects.push(name);
      send(`SUB ${name} ${state.subjects.length}\r\n`);
    }
    function unsubscribe(name) {
      const sid = state.subjects.indexOf(name) + 1;
      if (sid > 0) {
        state.subjects[sid - 1] = '';
        send(`UNSUB ${sid}\r\n`);
      }
    }
    async function guestchannel(join) {
      const s = Module.tavolinerelay.sealing;
      const base = await s.secret(join);
      state.toguest = await s.sealer(base, 'h', state.me);
      state.guests = await s.opener(base, 'g');
      state.guests.most = 8;
      subscribe(state.guests.subject);
    }
    function fromrelay(bytes) {
      const s = Module.tavolinerelay.sealing;
      lines = s.concat(lines, bytes);
      for (;;) {
        let end = -1;
        for (let i = 0; i + 1 < lines.length; ++i) {
          if (lines[i] === 13 && lines[i + 1] === 10) { end = i; break; }
        }
        if (end < 0) {
          if (lines.length > 16384) state.ws.close(); // no line of a relay's is this long
          return;
        }
        const words = new TextDecoder().decode(lines.slice(0, end)).split(/[ \t]+/);
        const op = words[0].toUpperCase();
        if (op === 'MSG') {
          const length = Number(words[words.length - 1]);
          if (!(length >= 0 && length <= 8192)) { state.ws.close(); return; }
          if (lines.length < end + 2 + length + 2) return;
          const payload = lines.slice(end + 2, end + 2 + length);
          lines = lines.slice(end + 2 + length + 2);
          const name = state.subjects[Number(words[2]) - 1];
          const from = name && state.guests && name === state.guests.subject ? 'g'
                       : name && name === state.watchers.subject ? 'w' : null;
          if (from) {
            then(async () => {
              const got = await s.open(from === 'g' ? state.guests : state.watchers, payload);
              if (got) { state.inbox.push({ channel: from, sender: got.sender, plain: got.plain }); wake(); }
            });
          }
          continue;
        }
        lines = lines.slice(end + 2);
        if (op === 'INFO' && !state.open) {
          send('CONNECT {"verbose":false,"pedantic":false,"name":"tavoline page host","lang":"js","version":"1","protocol":1,"echo":false}\r\n');
          state.subjects.forEach((name, i) => { if (name) send(`SUB ${name} ${i + 1}\r\n`); });
          state.open = true;
          state.connections += 1;
          state.backoff = 50;
          wake();
        } else if (op === 'PING') {
          send('PONG\r\n');
        }
      }
    }
    function connect() {
      try {
        state.ws = new WebSocket(state.url);
      } catch (e) {
        state.failed = String(e.message || e);
        return;
      }
      state.ws.binaryType = 'arraybuffer';
      state.ws.onmessage = (e) => fromrelay(typeof e.data === 'string' ? text.encode(e.data) : new Uint8Array(e.data));
      state.ws.onclose = () => {
        if (state.connections === 0) state.failed = 'no answer';
        state.open = false;
        lines = new Uint8Array(0);
        wake();
        if (!state.shutdown) {
          setTimeout(connect, state.backoff);
          state.backoff = Math.min(state.backoff * 2, 1000);
        }
      };
    }
    return {
      start(url, join, watch, me) {
        Object.assign(state, { ws: null, open: false, connections: 0, failed: null, inbox: [], url, me,
                               subjects: [], shutdown: false, backoff: 50, lastwords: null });
        then(async () => {
          const s = Module.tavolinerelay.sealing;
          const base = await s.secret(watch);
          state.stream = await s.sealer(base, 's', state.me);
          state.watchers = await s.opener(base, 'w');
          state.watchers.most = 4096;
          state.subjects.push(state.watchers.subject);
          await guestchannel(join);
          connect();
        });
      },
      // 1 open, 0 not yet or lost, -1 the first connection failed.
      status: () => (state.open ? 1 : state.failed !== null && state.connections === 0 ? -1 : 0),
      connections: () => state.connections,
      publish(channel, plain) {
        then(async () => {
          const sealer = channel === 's' ? state.stream : state.toguest;
          if (!state.open) return; // dropped: a picture goes once the relay is back
          const sealed = await Module.tavolinerelay.sealing.seal(sealer, plain);
          send(`PUB ${sealer.subject} ${sealed.length}\r\n`, sealed);
        });
      },
      take: () => state.inbox.shift(),
      rejoin(join) {
        then(async () => {
          unsubscribe(state.guests.subject);
          await guestchannel(join);
        });
      },
      // The byes sealed ahead, each at a sequence of its own far past the game's.
      lastwords(stream, toguest) {
        then(async () => {
          const s = Module.tavolinerelay.sealing;
          const parts = [];
          const words = [{ sealer: state.stream, plain: stream }, { sealer: state.toguest, plain: toguest }];
          for (const word of words) {
            const sealer = word.sealer;
            const plain = word.plain;
            if (plain.length === 0) continue;
            const ahead = Object.assign({}, sealer, { sequence: LAST_WORD - BigInt(1) });
            const sealed = await s.seal(ahead, plain);
            parts.push(text.encode(`PUB ${sealer.subject} ${sealed.length}\r\n`), sealed, text.encode('\r\n'));
          }
          state.lastwords = s.concat(...parts);
        });
      },
      close() {
        state.shutdown = true;
        then(() => { if (state.ws) state.ws.close(1000); });
      },
      // As the page goes: the byes, at once.
      gone() {
        if (state.lastwords && state.ws && state.ws.readyState === 1) {
          try { state.ws.send(state.lastwords); } catch (e) { /* closing already */ }
        }
      },
    };
  })();
  window.addEventListener('pagehide', () => carrier.gone());

  // The Host button of a page that plays alone: the relay asked for (the last one given is
  // offered), then the page opened again to host through it.
  function hostbutton() {
    const bar = $('toolbar');
    const query = new URLSearchParams(location.search);
    if (!bar || query.has('host') || location.hash.length > 1) return; // a remote's page
    const button = make('button', {}, 'Host');
    button.type = 'button';
    button.id = 'host';
    button.title = 'Host a game for two through a relay: a link lets the other player in';
    button.addEventListener('click', () => {
      let stored = null;
      try { stored = localStorage.getItem(RELAY_KEY); } catch (e) { stored = null; }
      const relay = window.prompt('The relay\'s WebSocket address (wss://...):',
                                  query.get('relay') || stored || 'wss://');
      if (!relay || !/^wss?:\/\/./.test(relay)) { back(); return; }
      try { localStorage.setItem(RELAY_KEY, relay); } catch (e) { /* not kept */ }
      query.set('host', '');
      query.set('relay', relay);
      location.search = query.toString(); // "host=": the page reads it as a bare "host"
    });
    bar.insertBefore(button, bar.firstChild);
  }
  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', hostbutton);
  } else {
    hostbutton();
  }

  return {
    links(join, watch, joinline, watchline) {
      if (panel === null) makepanel();
      // Without a destructuring loop: emscripten's own optimiser of Debian 12 loses its names.
      const shown = { join: { link: join, line: joinline }, watch: { link: watch, line: watchline } };
      for (const which of Object.keys(shown)) {
        const r = rows[which];
        r.link.href = shown[which].link;
        r.link.textContent = shown[which].link;
        r.line.textContent = shown[which].line;
        drawqr(r.qr, shown[which].link);
      }
    },
    seat(guest) {
      if (status) status.textContent = guest ? 'Ruva: the guest steers' : 'Ruva: the computer steers';
      const away = $('host-sendaway');
      if (away) away.disabled = !guest;
    },
    relay: carrier,
    // Whether the page was opened again by a reload (its links then gone with the page before).
    reloaded() {
      const entry = performance.getEntriesByType && performance.getEntriesByType('navigation')[0];
      return !!entry && entry.type === 'reload';
    },
  };
})();
