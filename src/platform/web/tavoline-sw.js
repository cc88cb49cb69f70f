// Tavoline's service worker, for a copy of the page served over http(s): the page, its manifest
// and its icon kept at each visit, so that the game plays offline after the first. The network
// comes first (a new page is taken as soon as it is served); the kept copy only when there is
// none. Nothing of another origin is touched, and the page's address's options and fragment
// (its query) are no part of what is kept.
'use strict';
const CACHE = 'tavoline';
const FILES = ['tavoline.html', 'tavoline.webmanifest', 'tavoline-icon.svg'];

self.addEventListener('install', (event) => {
  // Where the browser has routes (Chromium's), the page's own load races the network against
  // this worker, so that a visit online never waits for the worker to start.
  if (event.addRoutes) {
    event.addRoutes([{ condition: { requestMode: 'navigate' }, source: 'race-network-and-fetch-handler' }])
      .catch(() => { /* the worker answers alone */ });
  }
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(FILES)).then(() => self.skipWaiting()));
});
self.addEventListener('activate', (event) => { event.waitUntil(self.clients.claim()); });
self.addEventListener('fetch', (event) => {
  const url = new URL(event.request.url);
  if (event.request.method !== 'GET' || url.origin !== self.location.origin ||
      !FILES.some((f) => url.pathname.endsWith(`/${f}`))) return;
  const key = url.origin + url.pathname;
  event.respondWith(fetch(event.request).then((response) => {
    if (response.ok) {
      const copy = response.clone();
      event.waitUntil(caches.open(CACHE).then((cache) => cache.put(key, copy)));
    }
    return response;
  }).catch(() => caches.match(key).then((kept) => kept || Response.error())));
});
