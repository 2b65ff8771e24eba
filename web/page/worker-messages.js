// What the page says to the service worker, written once for both.

// A new build's worker waiting to take over may now: this page (or
// another page of the site) loads again from it.
export const TAKE_OVER = 'take-over';
