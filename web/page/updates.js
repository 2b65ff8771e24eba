// The page's half of offline play: it registers the service worker that
// keeps the site, and brings the page to a new build when one is ready.
//
// A new build's worker, once it has kept every file of its build, waits
// until a page lets it take over (or another tab, or the installed app,
// has let it already: it is then active). It takes over before the first
// answer of a visit, or at Rejouer: never in the middle of a game, and the
// page then loads again, all of it from the new build.
import { TAKE_OVER, cachePrefix } from './worker-messages.js';

const WORKER = 'service-worker.js';
// In the tab's session storage once the page made room for a new build.
const ROOM_MADE = 'multiplication-drill room made';

// untouched(): whether nothing of the game would be lost if the page
// loaded again now (a game waits, and nothing is typed in it).
// hold(): from now on, no input reaches the program. The page takes it
// at the moment it decides to load again: the load itself comes only
// when the new build has taken over, tens of milliseconds later (hundreds
// on a slow machine), and an answer entered in between would be judged
// and then lost with the page.
export function followUpdates({ untouched, hold }) {
  // The new build's worker, once there is one; null while there is none.
  let newVersion = null;
  // Whether input has reached the program in this visit, however it came
  // (Enter, the pad's OK, a paste, a keyboard that commits a line, Ctrl-D).
  let answered = false;
  // Whether a worker controls this page: one served its load, or the first
  // visit's worker claimed it since.
  let controlled = Boolean(navigator.serviceWorker?.controller);
  let takingOver = false;

  // The new build takes over, and the page loads again from it. When
  // another page of the site has let it take over already, this one only
  // loads again.
  const takeOver = () => {
    takingOver = true;
    if (newVersion.state === 'activating' || newVersion.state === 'activated') {
      location.reload();
      return;
    }
    navigator.serviceWorker.addEventListener('controllerchange', () => location.reload(), { once: true });
    newVersion.postMessage(TAKE_OVER);
  };

  // Before the first answer, with nothing typed, nothing of the game is
  // lost: the new build may take over at once.
  const takeOverIfNothingLost = () => {
    if (answered || !untouched()) return;
    hold();
    takeOver();
  };

  // Another page of the site (a tab, the installed app) let the new build
  // take over: this page is now its client, and comes to it at its next
  // Rejouer, or at once when nothing would be lost. The first visit's
  // worker claiming the page is no new build.
  navigator.serviceWorker?.addEventListener('controllerchange', () => {
    const claimedFirst = !controlled;
    controlled = true;
    if (claimedFirst || takingOver) return;
    newVersion = navigator.serviceWorker.controller;
    takeOverIfNothingLost();
  });

  // A new build that found too little room beside the one in use: once
  // nothing of a game would be lost, the build in use goes. Its cache is
  // deleted, but the worker that serves this page keeps the storage taken
  // for as long as it runs: so its registration goes too, and the page
  // loads again, from the network, with no worker until it registers the
  // new build's. Only once a tab: a site with too little room even for
  // one build says so instead.
  let registration = null;
  let roomWanted = false;
  const makeRoom = async () => {
    roomWanted = false;
    hold();
    sessionStorage.setItem(ROOM_MADE, 'yes');
    registration ??= await navigator.serviceWorker.getRegistration();
    const ours = (await caches.keys()).filter((name) => name.startsWith(cachePrefix(registration.scope)));
    await Promise.all(ours.map((name) => caches.delete(name)));
    await registration.unregister();
    location.reload();
  };
  const makeRoomIfNothingLost = () => {
    if (roomWanted && !answered && untouched()) makeRoom();
  };
  const needsRoom = () => {
    if (!navigator.serviceWorker.controller || sessionStorage.getItem(ROOM_MADE)) {
      console.warn('The game cannot be kept for offline play: too little storage. It still plays online.');
      return;
    }
    roomWanted = true;
    makeRoomIfNothingLost();
  };

  const watch = (found) => {
    registration = found;
    const ready = (worker) => {
      const { controller } = navigator.serviceWorker;
      if (!controller) return; // the first visit: nothing older runs
      // The first visit's worker may be said installed only once it has
      // claimed the page: it serves this page's own build.
      if (worker === controller) return;
      newVersion = worker;
      takeOverIfNothingLost();
    };
    const follow = (worker) =>
      worker?.addEventListener('statechange', () => {
        if (worker.state === 'installed') ready(worker);
        // A build kept: room may be made again for the next.
        if (worker.state === 'activated') sessionStorage.removeItem(ROOM_MADE);
      });
    if (registration.waiting) ready(registration.waiting);
    // The load itself may have started the new worker's install already.
    follow(registration.installing);
    registration.addEventListener('updatefound', () => follow(registration.installing));
  };

  return {
    // Input reached the program.
    answered() {
      answered = true;
    },
    // Whether a new build waits for the page: Rejouer then brings it.
    get ready() {
      return newVersion !== null;
    },
    // Rejouer, with no new build ready: whether a new build that wanted
    // room gets it now, between games (the page then loads again, from
    // the new build).
    makesRoomBetweenGames() {
      if (!roomWanted) return false;
      makeRoom();
      return true;
    },
    takeOver,
    // Offline play once the page has been visited: the service worker
    // keeps the site's files. Browsers allow it only in a secure context
    // (HTTPS, or this machine). Under Trusted Types the worker's address
    // goes through a policy that accepts that one file and nothing else.
    keepForOffline() {
      if (!('serviceWorker' in navigator) || !window.isSecureContext) return;
      const policy = window.trustedTypes?.createPolicy('drill-worker', {
        createScriptURL: (url) => {
          if (url !== WORKER) throw new TypeError(`not the page's service worker: ${url}`);
          return url;
        },
      });
      // Why a build could not be kept, in words for whoever runs the site;
      // or that it needs the room of the one in use.
      navigator.serviceWorker.addEventListener('message', (event) => {
        if (typeof event.data?.notKept === 'string') console.warn(event.data.notKept);
        if (event.data?.needsRoom === true) needsRoom();
      });
      navigator.serviceWorker
        .register(policy ? policy.createScriptURL(WORKER) : WORKER)
        .then(watch)
        .catch((error) => {
          console.warn('offline play unavailable:', error);
        });
    },
  };
}
