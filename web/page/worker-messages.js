// What the page and the service worker say to each other, and the names
// of the caches they share, written once for both.

// A new build's worker waiting to take over may now: this page (or
// another page of the site) loads again from it.
export const TAKE_OVER = 'take-over';

// The name of each cache of this page at `scope` (its address) starts
// with this; the build's name follows.
export const cachePrefix = (scope) => `multiplication-drill ${scope} `;

// The entry a cache gets once every file of its build is in it: a cache
// without it was left half-filled (its worker stopped in the middle of
// keeping the build) and is no build at all. No request of the page ever
// names it.
export const WHOLE = 'kept-whole-build';

// Removes every cache of the page at `scope` that is not whole, but
// `keep`'s: the space a half-kept build holds is the site's, whether or
// not that build will ever be installed. Each is looked at by its name,
// not opened: an open cache keeps its storage taken, even once deleted,
// until the Cache object is collected.
export async function removeHalfKept(scope, keep) {
  const names = (await caches.keys()).filter((name) => name.startsWith(cachePrefix(scope)) && name !== keep);
  await Promise.all(
    names.map(async (name) => {
      if (!(await caches.match(WHOLE, { cacheName: name }))) await caches.delete(name);
    }),
  );
}
