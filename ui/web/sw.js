// Keeps the page's files for use offline. The network comes first, so that a new version is
// taken as soon as it is there; the copy kept answers when there is no network.
'use strict';

const kCache = 'ravavu';
const kFiles = [
  './', 'index.html', 'page.css', 'page.js', 'ravavu.js', 'ravavu.wasm', 'manifest.webmanifest',
  'voice/focus.wav', 'voice/mouse.wav', 'icons/ravavu-32.png', 'icons/ravavu-192.png',
  'icons/ravavu-256.png', 'icons/ravavu-512.png',
];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(kCache).then((cache) => cache.addAll(kFiles)));
  self.skipWaiting();
});

self.addEventListener('activate', (event) => {
  event.waitUntil(self.clients.claim());
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith(
    fetch(request)
      .then((response) => {
        if (response.ok) {
          const copy = response.clone();
          caches.open(kCache).then((cache) => cache.put(request, copy));
        }
        return response;
      })
      .catch(() => caches.match(request, {ignoreSearch: true})
        .then((kept) => kept || Response.error())));
});
