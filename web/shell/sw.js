// The page's service worker: after one visit the page, the machine and its
// data come from the cache, so the page works with the network off. The
// build writes its version (a hash of the files) and the file list below; a
// new build is a new cache, and the old one goes once the new one is whole.
'use strict';

const VERSION = '@VERSION@';
const FILES = [@FILES@];
// Kept once the page has fetched them (the first "sing or play").
const LATER = [@LATER@];
const CACHE = 'tonebook-' + VERSION;

self.addEventListener('install', e => {
  e.waitUntil(caches.open(CACHE).then(c => c.addAll(FILES)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', e => {
  e.waitUntil(caches.keys()
    .then(keys => Promise.all(keys.filter(k => k.startsWith('tonebook-') && k !== CACHE).map(k => caches.delete(k))))
    .then(() => self.clients.claim()));
});

// The cache first (the page's query, ?clock=..., names the same file), the
// network for anything else; a file of LATER fetched whole is kept.
self.addEventListener('fetch', e => {
  const req = e.request;
  const url = new URL(req.url);
  if (req.method !== 'GET' || url.origin !== self.location.origin) return;
  const later = LATER.includes(url.pathname.replace(/^.*\//, ''));
  e.respondWith(caches.open(CACHE).then(c => c.match(req, { ignoreSearch: true }).then(hit => hit || fetch(req).then(res => {
    if (later && res.ok && res.status === 200) c.put(req, res.clone()).catch(() => {});
    return res;
  }))));
});
