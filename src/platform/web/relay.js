// The page's link to a host through a relay (src/platform/net/relay.h says the format and why):
// NATS's few lines over the relay's WebSocket, every message sealed and opened with the browser's
// WebCrypto, and towards the page's remote (remotepage.cpp, over net/remote.cpp) the same face as
// the host's own WebSocket: `inbox` of the host's stream opened into the game's protocol
// (protocol.h), `closed`, `broken`, and `ws` with readyState, bufferedAmount, send and close. The
// native side of the same is src/platform/net/relaylink.cpp; the two must keep to one format.
// Built into tavoline.html before emscripten's own code.
/* global Module */
Module.tavolinerelay = (function () {
  'use strict';
  const ALPHABET = '0123456789ABCDEFGHJKMNPQRSTVWXYZ';
  const STRETCH_ROUNDS = 100000; // seal.h
  const PROTOCOL_VERSION = 2; // protocol.h's, in the welcome handed to the remote
  const RELAY_VERSION = 1; // relay.h
  const ASK_MS = 1000; // a remote without a picture asks again
  const WATCHER_ALIVE_MS = 30000; // relay.h
  const MAX_PAYLOAD = 8192; // nats.h's MAX_NATS_PAYLOAD
  const text = new TextEncoder();
  const NAME = text.encode('tavoline');

  // Whether this page can seal at all: WebCrypto exists only on https://, loopback and file://.
  function possible() {
    return typeof crypto !== 'undefined' && crypto.subtle !== undefined;
  }

  function concat(...parts) {
    const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
    let at = 0;
    for (const p of parts) { out.set(p, at); at += p.length; }
    return out;
  }

  // PBKDF2-HMAC-SHA256, then HKDF-SHA256's extract (salt "tavoline relay 1"); each expand of it
  // is WebCrypto's HKDF on the stretched bytes with the same salt.
  async function secret(code) {
    const raw = await crypto.subtle.importKey('raw', text.encode(code), 'PBKDF2', false, ['deriveBits']);
    const stretched = await crypto.subtle.deriveBits(
      { name: 'PBKDF2', hash: 'SHA-256', salt: text.encode('tavoline relay 1 stretch'), iterations: STRETCH_ROUNDS },
      raw, 256);
    return crypto.subtle.importKey('raw', stretched, 'HKDF', false, ['deriveBits']);
  }
  async function expand(base, info, bytes) {
    return new Uint8Array(await crypto.subtle.deriveBits(
      { name: 'HKDF', hash: 'SHA-256', salt: text.encode('tavoline relay 1'), info }, base, bytes * 8));
  }
  async function subject(base, channel) {
    const token = await expand(base, text.encode('subject ' + channel), 20);
    return 'tavoline.' + Array.from(token, (b) => ALPHABET[b & 31]).join('');
  }
  async function senderkey(base, channel, sender) {
    const raw = await expand(base, concat(text.encode('key ' + channel), sender), 32);
    return crypto.subtle.importKey('raw', raw, 'AES-GCM', false, ['encrypt', 'decrypt']);
  }
  function nonce(sequence) {
    const iv = new Uint8Array(12);
    new DataView(iv.buffer).setBigUint64(4, sequence);
    return iv;
  }
  function head(sender, sequence) {
    const h = new Uint8Array(17);
    h[0] = 1;
    h.set(sender, 1);
    new DataView(h.buffer).setBigUint64(9, sequence);
    return h;
  }
  const samebytes = (a, b) => a.length === b.length && a.every((x, i) => x === b[i]);

  // One channel's sealer: its sender's key, its sequence.
  async function sealer(base, channel, sender) {
    return { subject: await subject(base, channel), key: await senderkey(base, channel, sender),
             sender, sequence: BigInt(0) };
  }
  async function seal(s, plain) {
    s.sequence += BigInt(1);
    const h = head(s.sender, s.sequence);
    const body = await crypto.subtle.encrypt(
      { name: 'AES-GCM', iv: nonce(s.sequence), additionalData: concat(text.encode(s.subject), h) }, s.key, plain);
    return concat(h, new Uint8Array(body));
  }
  // One channel's opener: each sender's key and the last sequence taken from it; a sender is kept
  // only once a message of its own has proved it.
  async function opener(base, channel) {
    return { base, channel, subject: await subject(base, channel), senders: new Map(),
             refused: 0 };
  }
  async function open(o, sealed) {
    if (sealed.length < 33 || sealed[0] !== 1) { o.refused++; return null; }
    const sender = sealed.slice(1, 9);
    const sequence = new DataView(sealed.buffer, sealed.byteOffset).getBigUint64(9);
    const id = Array.from(sender).join(',');
    const known = o.senders.get(id);
    const state = known || { sender, key: await senderkey(o.base, o.channel, sender), last: BigInt(0) };
    let plain;
    try {
      plain = new Uint8Array(await crypto.subtle.decrypt(
        { name: 'AES-GCM', iv: nonce(sequence), additionalData: concat(text.encode(o.subject), sealed.slice(0, 17)) },
        state.key, sealed.slice(17)));
    } catch (e) {
      o.refused++; // forged, damaged or moved
      return null;
    }
    if (sequence <= state.last) { o.refused++; return null; } // replayed or reordered
    state.last = sequence;
    if (!known && o.senders.size < (o.most || 4)) o.senders.set(id, state);
    return { plain, sender, sequence };
  }

  // The link for `role` ('join' or 'watch') with `code` (16 characters) through the relay at `url`.
  function start(url, role, code) {
    const guest = role === 'join';
    const me = crypto.getRandomValues(new Uint8Array(8));
    const facade = { readyState: 0, bufferedAmount: 0, send: (bytes) => fromremote(bytes), close: () => shut() };
    const s = { inbox: [], closed: false, broken: false, why: '', ws: facade };
    let ws = null;
    let shutdown = false;
    let backoff = 50;
    let up = null; // the sealer of this remote's channel
    let stream = null;
    let toguest = null;
    let host = null; // the host's sender on the stream
    let welcomed = false;
    let fresh = false; // a picture has come since the last gap
    let last = BigInt(0);
    let lastask = 0;
    let lastalive = 0;
    let chain = Promise.resolve(); // the messages in and out, each in turn
    let mine = new Uint8Array(0); // what the remote wrote, not yet a whole message
    let lines = new Uint8Array(0); // what the relay sent, not yet a whole line
    let greeted = false; // this connection's INFO answered
    const subscriptions = []; // sid - 1: subject
    const then = (f) => { chain = chain.then(f).catch(() => {}); };

    function give(bytes) { s.inbox.push(bytes); }
    function welcome() {
      if (!welcomed) {
        welcomed = true;
        give(concat(new Uint8Array([0x02, 0, 11]), NAME, new Uint8Array([0, PROTOCOL_VERSION, guest ? 1 : 2])));
      }
    }
    function bye(reason) {
      welcome();
      give(new Uint8Array([0x1F, 0, 1, reason]));
    }
    function send(line, payload) {
      if (ws && ws.readyState === 1) ws.send(payload ? concat(text.encode(line), payload, text.encode('\r\n')) : text.encode(line));
    }
    function publish(plain) {
      then(async () => {
        const sealed = await seal(up, plain);
        send(`PUB ${up.subject} ${sealed.length}\r\n`, sealed);
      });
    }
    function subscribe(name) {
      subscriptions.push(name);
      send(`SUB ${name} ${subscriptions.length}\r\n`);
    }
    function ask() {
      lastask = Date.now();
      if (!fresh && up) publish(new Uint8Array([guest ? 0x01 : 0x15, ...(guest ? [...NAME, 0, RELAY_VERSION] : [])]));
    }

    // What the remote writes, message by message (TYPE, LENGTH, PAYLOAD): its keys, alives and bye
    // go sealed to the host; its hello is this link's own.
    function fromremote(bytes) {
      mine = concat(mine, bytes);
      while (mine.length >= 3) {
        const length = (mine[1] << 8) | mine[2];
        if (mine.length < 3 + length) break;
        const type = mine[0];
        const p = mine.slice(3, 3 + length);
        mine = mine.slice(3 + length);
        if (type === 0x20 && guest && length === 2) publish(new Uint8Array([0x20, p[0], p[1]]));
        if (type === 0x14 && (guest || Date.now() - lastalive >= WATCHER_ALIVE_MS)) {
          lastalive = Date.now();
          publish(new Uint8Array([0x14]));
        }
        if (type === 0x1F && length === 1) publish(new Uint8Array([0x1F, p[0]]));
      }
    }

    // The host's stream: from the first picture on, and again from the next one after a gap.
    async function fromstream(payload) {
      const got = await open(stream, payload);
      if (!got || s.closed) return;
      if (!host) host = got.sender;
      if (!samebytes(got.sender, host)) return;
      if (fresh && got.sequence !== last + BigInt(1)) fresh = false;
      last = got.sequence;
      const plain = got.plain;
      if (!fresh && plain[0] === 0x10) { fresh = true; welcome(); }
      if (fresh) { give(plain); return; }
      for (let at = 0; at + 3 <= plain.length; at += 3 + ((plain[at + 1] << 8) | plain[at + 2])) {
        if (plain[at] === 0x1F && at + 3 < plain.length) { bye(plain[at + 3]); s.closed = true; return; }
      }
      if (Date.now() - lastask >= 250) ask();
    }
    // The host's word to the guest: its welcome (the stream's code and sender), or a bye.
    async function fromhost(payload) {
      const got = await open(toguest, payload);
      if (!got) return;
      const p = got.plain;
      if (p.length < 9 || !samebytes(p.slice(1, 9), me)) return; // another guest's
      if (p[0] === 0x1F && p.length === 10) { bye(p[9]); s.closed = true; return; }
      if (p[0] === 0x02 && p.length === 43 && !stream) {
        if (((p[17] << 8) | p[18]) !== RELAY_VERSION) { bye(3); s.closed = true; return; }
        host = p.slice(35, 43);
        stream = await opener(await secret(new TextDecoder().decode(p.slice(19, 35))), 's');
        subscribe(stream.subject);
        welcome();
      }
    }

    function fromrelay(bytes) {
      lines = concat(lines, bytes);
      for (;;) {
        let end = -1;
        for (let i = 0; i + 1 < lines.length; ++i) {
          if (lines[i] === 13 && lines[i + 1] === 10) { end = i; break; }
        }
        if (end < 0) {
          if (lines.length > 16384) ws.close(); // no line of a relay's is this long (nats.h)
          return;
        }
        const line = new TextDecoder().decode(lines.slice(0, end));
        const words = line.split(/[ \t]+/);
        const op = words[0].toUpperCase();
        if (op === 'MSG') {
          const length = Number(words[words.length - 1]);
          if (!(length >= 0 && length <= MAX_PAYLOAD)) { ws.close(); return; }
          if (lines.length < end + 2 + length + 2) return;
          const payload = lines.slice(end + 2, end + 2 + length);
          lines = lines.slice(end + 2 + length + 2);
          const sid = Number(words[2]);
          const name = subscriptions[sid - 1];
          if (stream && name === stream.subject) then(() => fromstream(payload));
          else if (toguest && name === toguest.subject) then(() => fromhost(payload));
          continue;
        }
        lines = lines.slice(end + 2);
        if (op === 'INFO' && !greeted) {
          greeted = true; // a later INFO (a cluster's news) asks for nothing
          send('CONNECT {"verbose":false,"pedantic":false,"name":"tavoline page","lang":"js","version":"1","protocol":1,"echo":false}\r\n');
          subscriptions.forEach((name, i) => send(`SUB ${name} ${i + 1}\r\n`));
          send('PING\r\n');
          facade.readyState = 1;
          backoff = 50;
          fresh = false; // what was lost meanwhile: from the next picture
          ask();
        } else if (op === 'PING') {
          send('PONG\r\n');
        }
      }
    }

    function connect() {
      try {
        ws = new WebSocket(url);
      } catch (e) {
        s.broken = true;
        return;
      }
      ws.binaryType = 'arraybuffer';
      greeted = false;
      ws.onopen = () => { Module.tavolinesocketopened = true; }; // remotepage.cpp's "reached"
      ws.onmessage = (e) => fromrelay(typeof e.data === 'string' ? text.encode(e.data) : new Uint8Array(e.data));
      ws.onclose = () => {
        facade.readyState = up ? 1 : 0; // the remote writes on; what cannot go is dropped
        lines = new Uint8Array(0);
        if (!shutdown) {
          setTimeout(connect, backoff);
          backoff = Math.min(backoff * 2, 1000);
        }
      };
    }
    function shut() {
      shutdown = true;
      clearInterval(asking);
      // The bye the remote wrote goes first.
      then(() => { if (ws) ws.close(1000); });
    }

    then(async () => {
      const base = await secret(code);
      up = await sealer(base, guest ? 'g' : 'w', me);
      if (guest) toguest = await opener(base, 'h');
      else stream = await opener(base, 's');
      subscriptions.push(guest ? toguest.subject : stream.subject);
      connect();
    });
    const asking = setInterval(() => { if (!fresh && !s.closed && Date.now() - lastask >= ASK_MS) ask(); }, ASK_MS / 4);
    return s;
  }

  // For a page that hosts (hostpage.js): the same keys, sealing and opening.
  const sealing = { secret, sealer, seal, opener, open, concat };
  return { possible, start, sealing };
})();
