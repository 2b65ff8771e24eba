// Offline play: the service worker keeps every file of one build of the
// site in a cache of its own, and answers the page from it, so that after
// one visit the game loads and plays with no network.
//  - One build at a time. A file is kept only when its content is the one
//    this build was made with (its SHA-256): a site copied to its host in
//    the wrong order, this worker before the files it lists, gives no
//    worker at all, and the one before it goes on serving its own build.
//    A new worker waits until the page lets it take over, between games,
//    and the page then loads again from it: no page ever mixes two builds.
//  - Only whole builds. A cache is marked whole once every file is in it;
//    one a stopped worker left half-filled goes at the next install or
//    page load. With too little room for a new build beside the one in
//    use, the page makes room between games (updates.js).
//  - Only its own caches. Other apps may keep caches on the same site; the
//    worker removes nothing but the older builds of this page at this
//    address.
//  - Only its own files. The page, with any query, and each file of the
//    build come from the cache; every other address goes to the network,
//    and gets a plain 404 when there is none.
//  - A cache others emptied is filled again. Another app of the site may
//    delete every cache but its own: a file of the build missing from the
//    cache comes from the network, and the worker keeps every missing file
//    again while the network is there. With neither, the page says in
//    plain words that the game needs the network once more.
//
// Two names come from the build (web/make-site.mjs, through esbuild's
// define): BUILD, the build's name, from a hash of every file, and FILES,
// each file with its SHA-256; the build also bundles what it imports.
// Served as it stands, this file stops at once, and the page plays
// without a worker.
/* global BUILD, FILES */
import { TAKE_OVER, WHOLE, cachePrefix, removeHalfKept } from './worker-messages.js';

// This page's caches, at this address: older builds have other names.
const OURS = cachePrefix(self.registration.scope);
const CACHE = OURS + BUILD;
// The name an earlier version of this worker gave its caches.
const FORMER = /^drill-[0-9a-f]{16}$/;

const hex = (buffer) => [...new Uint8Array(buffer)].map((byte) => byte.toString(16).padStart(2, '0')).join('');

// Fetches `file` and keeps it if it is this build's. What the browser has
// just loaded (the page, its icon, its manifest) is taken from its HTTP
// cache as it stands, not asked for again; only a copy that is not this
// build's (an older one, or none) is fetched fresh from the server,
// revalidated, never from an older HTTP cache. What is kept is the file
// itself, never how the host led to it: many hosts redirect a folder to
// its index.html, or the other way, and Chromium and WebKit refuse, for
// good, a page load answered with a redirected response.
async function keep(cache, file) {
  let fetched = await fetchThisBuild(file, 'force-cache').catch(() => null);
  if (!fetched?.ours) fetched = await fetchThisBuild(file, 'no-cache');
  const { response, body, ours } = fetched;
  if (!ours) throw Object.assign(new Error(`${file} is not the file of build ${BUILD}`), { file });
  // The body is as the page reads it, decoded: the host's encoding and
  // length no longer describe it.
  const headers = new Headers(response.headers);
  headers.delete('Content-Encoding');
  headers.delete('Content-Length');
  await cache.put(file, new Response(body, { status: response.status, statusText: response.statusText, headers }));
}
// `file` as `mode` (a fetch's cache mode) gets it: the response, its body,
// and whether the body is this build's.
async function fetchThisBuild(file, mode) {
  const response = await fetch(new Request(file, { cache: mode }));
  if (!response.ok) throw new Error(`${file}: ${response.status}`);
  const body = await response.arrayBuffer();
  return { response, body, ours: hex(await crypto.subtle.digest('SHA-256', body)) === FILES[file] };
}

// The site's pages, the one that registered this worker among them.
const pages = () => self.clients.matchAll({ type: 'window', includeUncontrolled: true });

// Tells the site's pages why this build will not be kept. A file that
// differs from the one built was changed on its way (a host or a proxy
// that adds its own script, say), or a copy to the host is not finished:
// the pages say so in their console. Too little room for this build
// beside the one in use: the pages make room between games, and try
// again.
async function tellWhyNotKept(error) {
  if (error.name === 'QuotaExceededError') {
    for (const page of await pages()) page.postMessage({ needsRoom: true });
    return;
  }
  if (error.file === undefined) return;
  const name = error.file === './' ? 'the page (index.html)' : error.file;
  for (const page of await pages()) {
    page.postMessage({
      notKept:
        `The game cannot be kept for offline play: ${name} is not the site's build ` +
        '(a copy under way, or a host or proxy that changes pages, adding a script, say). ' +
        'Serve the files as built; the game still plays online.',
    });
  }
}

// Keeps every file of the build, then marks the cache whole. A worker
// stopped on the way leaves no mark: the next install, or the page,
// removes what it kept.
self.addEventListener('install', (event) => {
  event.waitUntil(
    removeHalfKept(self.registration.scope, CACHE).then(() =>
      caches.open(CACHE).then((cache) =>
        Promise.all(Object.keys(FILES).map((file) => keep(cache, file)))
          .then(() => cache.put(WHOLE, new Response(BUILD)))
          .catch((error) =>
            // Half a build is no build: the cache goes, and the install fails.
            caches
              .delete(CACHE)
              .then(() => tellWhyNotKept(error))
              .then(() => {
                throw error;
              }),
          ),
      ),
    ),
  );
});

// The page asks for the new build between games.
self.addEventListener('message', (event) => {
  if (event.data === TAKE_OVER) self.skipWaiting();
});

self.addEventListener('activate', (event) => {
  event.waitUntil(
    caches
      .keys()
      .then((names) =>
        Promise.all(
          names
            .filter((name) => name !== CACHE && (name.startsWith(OURS) || FORMER.test(name)))
            .map((name) => caches.delete(name)),
        ),
      )
      // The first visit's page, with nothing older to mix with.
      .then(() => self.clients.claim()),
  );
});

// The build's file an address names: './' for the page (its folder, or
// index.html, whatever the query), a file's own name, or undefined.
function fileFor(url) {
  const scope = new URL(self.registration.scope);
  if (url.origin !== scope.origin || !url.pathname.startsWith(scope.pathname)) return undefined;
  const name = url.pathname.slice(scope.pathname.length);
  if (name === '' || name === 'index.html') return './';
  return Object.hasOwn(FILES, name) && !url.search ? name : undefined;
}

// Keeps again, from the network, every file of the build the cache lacks;
// a file that cannot be had now is left for the next time. A cache with
// every file again is whole again.
async function refill() {
  const cache = await caches.open(CACHE);
  const kept = await Promise.all(
    Object.keys(FILES).map(async (file) =>
      (await cache.match(file))
        ? true
        : keep(cache, file).then(
            () => true,
            () => false,
          ),
    ),
  );
  if (kept.every(Boolean)) await cache.put(WHOLE, new Response(BUILD));
}

const NOT_FOUND = () => new Response('Introuvable.\n', { status: 404, statusText: 'Not Found' });
// The page, when neither the cache nor the network has it.
const NEEDS_NETWORK = () =>
  new Response(
    '<!doctype html><html lang="fr"><meta charset="utf-8"><meta name="viewport" content="width=device-width">' +
      '<title>Tables de multiplication</title><h1>Tables de multiplication</h1>' +
      '<p>Le jeu n’est plus gardé sur cet appareil pour jouer sans réseau. ' +
      'Connectez-vous à Internet, puis rechargez la page : il sera gardé de nouveau.</p>\n',
    { status: 503, statusText: 'Service Unavailable', headers: { 'Content-Type': 'text/html; charset=utf-8' } },
  );

async function answer(event, file) {
  // A page load: what a worker stopped in the middle of an install left
  // goes, unless an install is under way now.
  if (file === './' && !self.registration.installing) {
    event.waitUntil(removeHalfKept(self.registration.scope, CACHE));
  }
  // Looked up by the cache's name: a Cache object held here would keep a
  // deleted build's storage taken until it is collected, and a new build
  // that needs that room would not fit.
  const kept = file === undefined ? undefined : await caches.match(file, { cacheName: CACHE });
  if (kept) return kept;
  if (file !== undefined) event.waitUntil(refill());
  try {
    return await fetch(event.request);
  } catch {
    return file === './' ? NEEDS_NETWORK() : NOT_FOUND();
  }
}

self.addEventListener('fetch', (event) => {
  const request = event.request;
  const url = new URL(request.url);
  if (request.method !== 'GET' || url.origin !== self.location.origin) return;
  event.respondWith(answer(event, fileFor(url)));
});
