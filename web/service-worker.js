// Offline play: the service worker keeps every file of the site in a cache
// named after their content, and answers the page from it, so that after
// one visit the game loads and plays with no network. A new build has
// another name; the worker that comes with it fills its own cache and
// removes the old ones.
//
// The two lines below are written by the build (web/make-site.mjs): the
// cache's name, from a hash of every file, and the list of files.
const CACHE = 'drill-development';
const FILES = ['./'];

self.addEventListener('install', (event) => {
  // Fresh from the server (revalidated), never from an older HTTP cache.
  event.waitUntil(
    caches
      .open(CACHE)
      .then((cache) => cache.addAll(FILES.map((file) => new Request(file, { cache: 'no-cache' }))))
      .then(() => self.skipWaiting()),
  );
});

self.addEventListener('activate', (event) => {
  event.waitUntil(
    caches
      .keys()
      .then((names) => Promise.all(names.filter((name) => name !== CACHE).map((name) => caches.delete(name))))
      .then(() => self.clients.claim()),
  );
});

// The site's own files come from the cache (the page, whatever its query);
// anything else goes to the network as usual.
self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  const wanted = request.mode === 'navigate' ? './' : request;
  event.respondWith(
    caches
      .open(CACHE)
      .then((cache) => cache.match(wanted, { ignoreSearch: true }))
      .then((kept) => kept ?? fetch(request)),
  );
});
