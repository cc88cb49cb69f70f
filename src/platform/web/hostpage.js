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
  let lastwords = null;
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

  // The byes sealed ahead go to each socket still open: a hosting page has one, to its relay.
  window.addEventListener('pagehide', () => {
    if (lastwords === null || !Module.tavolinesockets) return;
    for (const s of Module.tavolinesockets.values()) {
      if (s.ws && s.ws.readyState === 1) {
        try { s.ws.send(lastwords); } catch (e) { /* closing already */ }
      }
    }
    lastwords = null;
  });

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
    lastwords(bytes) { lastwords = bytes.length > 0 ? bytes : null; },
    // Whether the page was opened again by a reload (its links then gone with the page before).
    reloaded() {
      const entry = performance.getEntriesByType && performance.getEntriesByType('navigation')[0];
      return !!entry && entry.type === 'reload';
    },
  };
})();
