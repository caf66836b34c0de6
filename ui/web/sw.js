// Keeps the page's files for use offline, one release at a time, whole. release.js writes the
// release's name and files below; each release has its own cache, filled completely (every file
// as its hash says) or not at all. A page is served from the release this worker installed and
// gets every later file from the set that names it: a new release's files have other names, so
// a tab open since an older one goes on with its own. A new release takes over at the next
// load; an older set goes once no page of it is left.
'use strict';

const kRelease = {version: 'unreleased', files: []};

const kPrefix = 'ravavu-';
const kCache = kPrefix + kRelease.version;
// Written last into a cache, once every file is in: a set without it is not whole.
const kComplete = 'ravavu-complete';

const scoped = (url) => new URL(url, self.registration.scope).href;

async function installSet() {
  const cache = await caches.open(kCache);
  try {
    // From the server, past the HTTP cache, each file checked against its hash: all first,
    // then stored.
    const responses = await Promise.all(kRelease.files.map(async (file) => {
      const response = await fetch(new Request(scoped(file.url),
        {cache: 'reload', integrity: file.integrity}));
      if (!response.ok) throw new Error(`${file.url}: ${response.status}`);
      return [scoped(file.url), response];
    }));
    await Promise.all(responses.map(([url, response]) => cache.put(url, response)));
    await cache.put(scoped(kComplete), new Response(JSON.stringify({installed: Date.now()})));
  } catch (error) {
    await caches.delete(kCache);
    throw error;
  }
}

// Which release each page loaded (by its client id): those this worker served and those whose
// files it served. A page it does not know may be of any release.
const releaseOf = new Map();

async function installedAt(name) {
  const marker = await (await caches.open(name)).match(scoped(kComplete));
  return marker ? (await marker.json()).installed : null;
}

// Deletes the sets older than this worker's that no page uses, while it knows every page's.
async function prune() {
  const own = await installedAt(kCache);
  if (own === null) return;
  const inUse = new Set([kRelease.version]);
  const clients = await self.clients.matchAll({type: 'window', includeUncontrolled: true});
  const open = new Set(clients.map((client) => client.id));
  for (const id of releaseOf.keys()) {
    if (!open.has(id)) releaseOf.delete(id);
  }
  for (const client of clients) {
    if (!releaseOf.has(client.id)) return;
    inUse.add(releaseOf.get(client.id));
  }
  for (const name of await caches.keys()) {
    if (!name.startsWith(kPrefix) || inUse.has(name.slice(kPrefix.length))) continue;
    const installed = await installedAt(name);
    // A set being installed by a newer worker has no marker yet; a newer set is not ours.
    if (installed !== null && installed < own) await caches.delete(name);
  }
}

self.addEventListener('install', (event) => {
  event.waitUntil(installSet());
  self.skipWaiting();
});

self.addEventListener('activate', (event) => {
  event.waitUntil(self.clients.claim().then(prune));
});

// A page tells the release it loaded (page.js), once it is up.
self.addEventListener('message', (event) => {
  const release = event.data && event.data.release;
  if (typeof release !== 'string' || !event.source) return;
  releaseOf.set(event.source.id, release);
  event.waitUntil(prune());
});

async function respond(event) {
  const request = event.request;
  // Looked up by name, so that no empty cache of this release is made while it installs.
  const own = (what, options) => caches.match(what, Object.assign({cacheName: kCache}, options));
  if (request.mode === 'navigate') {
    const page = await own(scoped('index.html'));
    if (page) {
      if (event.resultingClientId) releaseOf.set(event.resultingClientId, kRelease.version);
      return page;
    }
    return fetch(request);
  }
  // A release's folder is in one set only; the files with fixed names come from this one.
  const kept = (await own(request, {ignoreSearch: true})) ||
               (await caches.match(request, {ignoreSearch: true}));
  if (kept) {
    const folder = new URL(request.url).pathname.match(/\/release-([0-9a-f]+)\//);
    if (folder && event.clientId) releaseOf.set(event.clientId, folder[1]);
    return kept;
  }
  return fetch(request);
}

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith(respond(event));
});
