// The service worker, as a visitor meets it: the game offline after one
// visit; other apps' caches on the same site left alone; the page, each of
// the site's files and nothing else answered from the cache; a copy to the
// host in the wrong order never mixing two builds; a new build running
// from the next load on, or at Rejouer in the middle of a game, in every
// tab, however the answer came; a cache a neighbour emptied filled again;
// a new build landing with room for one build only, a plain word where
// there is room for none, and no half-kept build after a worker stopped
// in the middle of an install.
// Each test
// serves a copy of the built site of its own, that it may change as a
// host's copy would change, to a fresh browser context.
//
//   node --test web/test/offline.test.mjs   (SITE: the built site folder)
import assert from 'node:assert/strict';
import { createServer, request as httpRequest } from 'node:http';
import { copyFileSync, cpSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { serve } from '../serve.mjs';
import { chromiumOnSite } from '../harness/browsers.mjs';
import { lastProduct, paste, waitForEnd, waitForScreen } from '../harness/play.mjs';
import { isNext, makeNextBuild, newBuildWithin } from '../harness/next-build.mjs';

let chromium;
before(async () => (chromium = await chromiumOnSite(process.env.SITE)));
after(() => chromium?.close());

// A copy of the site, served, in a browser context of its own; `build()`
// makes a second build of it beside (its style sheet given one more rule),
// for `deploy()` to copy over the served one in any order, and `revert()`
// to bring the first back.
async function hosted(body) {
  const work = mkdtempSync(join(tmpdir(), 'drill-offline-'));
  const served = join(work, 'served');
  cpSync(process.env.SITE, served, { recursive: true });
  const site = await serve(served);
  const next = join(work, 'next');
  const build = () => makeNextBuild(process.env.SITE, next);
  const deploy = (files) => {
    for (const file of files ?? readdirSync(next)) copyFileSync(join(next, file), join(served, file));
  };
  // The first build back, as a host's copy of it would be.
  const revert = () => {
    for (const file of readdirSync(process.env.SITE)) copyFileSync(join(process.env.SITE, file), join(served, file));
  };
  let serving = true;
  const stopServing = async () => {
    if (serving) await site.close();
    serving = false;
  };
  // Whatever fails, the server and the folder go, so that nothing keeps
  // the test's process alive.
  let context;
  try {
    context = await chromium.newContext();
    const page = await context.newPage();
    await body({ page, context, url: site.url, build, deploy, revert, stopServing });
  } finally {
    await context?.close();
    await stopServing();
    rmSync(work, { recursive: true, force: true });
  }
}

// Loads the page and waits until a service worker controls it.
async function visit(page, url) {
  await page.goto(url);
  await waitForScreen(page, '= ? ', 1);
  await page.evaluate(() => navigator.serviceWorker.ready);
  if (!(await page.evaluate(() => navigator.serviceWorker.controller !== null))) {
    await page.reload();
    await waitForScreen(page, '= ? ', 1);
  }
}
const cacheNames = (page) => page.evaluate(() => caches.keys());
test('after one visit the page reloads and plays with no network', () =>
  hosted(async ({ page, url }) => {
    await visit(page, url);
    await page.setOfflineMode(true);
    await page.reload();
    await waitForScreen(page, '= ? ', 1);
    await page.keyboard.type(`${await lastProduct(page)}\n1000\n`);
    await waitForScreen(page, 'terminer. ', 2);
    await page.keyboard.type('0\n');
    await waitForEnd(page);
    assert.match(
      await page.$eval('#log', (log) => log.textContent),
      /C'est juste\.\n\n.*TOTAL DES REPONSES JUSTES : 1\n/s,
    );
  }));

test('the worker removes its own older caches and nothing else', () =>
  hosted(async ({ page, url }) => {
    // Another app of the same site, and what this page kept before.
    await page.goto(`${url}icon.svg`);
    await page.evaluate(async (scope) => {
      for (const name of ['another-app', 'drill-0123456789abcdef', `multiplication-drill ${scope} 0123456789abcdef`]) {
        await (await caches.open(name)).put('/x', new Response('x'));
      }
    }, url);
    await visit(page, url);
    const names = await cacheNames(page);
    assert.equal(names.length, 2, names.join(', '));
    assert.ok(names.includes('another-app'));
    assert.match(
      names.find((name) => name !== 'another-app'),
      new RegExp(`^multiplication-drill ${url} [0-9a-f]{16}$`),
    );
  }));

test('the page at any query, each file as itself, and a 404 for anything else, online and offline', () =>
  hosted(async ({ page, url }) => {
    await visit(page, url);
    for (const offline of [false, true]) {
      await page.setOfflineMode(offline);
      const answers = [];
      for (const path of [
        '?from=home',
        'index.html',
        'icon.svg',
        'manifest.webmanifest',
        'some/deep/path',
        'nonexistent.html',
      ]) {
        const response = await page.goto(url + path);
        answers.push(`${path} ${response.status()} ${response.headers()['content-type']?.split(';')[0] ?? '-'}`);
      }
      assert.deepEqual(
        answers.map((answer) => answer.replace(/ (text\/plain|-)$/, ' plain')),
        [
          '?from=home 200 text/html',
          'index.html 200 text/html',
          'icon.svg 200 image/svg+xml',
          'manifest.webmanifest 200 application/manifest+json',
          'some/deep/path 404 plain',
          'nonexistent.html 404 plain',
        ],
        offline ? 'offline' : 'online',
      );
      await page.goto(`${url}?from=home`);
      await waitForScreen(page, '= ? ', 1);
    }
  }));

test('a copy in the wrong order keeps the old build whole; the new one runs from the next load on', () =>
  hosted(async ({ page, url, build, deploy }) => {
    await visit(page, url);
    build();
    // The new worker first, its page not there yet.
    deploy(['service-worker.js']);
    await page.reload();
    await waitForScreen(page, '= ? ', 1);
    const refused = await page.evaluate(async () => {
      const registration = await navigator.serviceWorker.getRegistration();
      await registration.update().catch(() => {});
      await new Promise((resolve) => setTimeout(resolve, 1000));
      return registration.waiting === null && registration.installing === null;
    });
    assert.ok(refused, 'no worker of the half-copied build');
    assert.ok(!(await isNext(page)), 'the old build, whole');
    assert.equal((await cacheNames(page)).length, 1);
    // The rest of the copy: the next load brings the new build (the page
    // may load itself again to take it).
    deploy();
    let loads = 0;
    while (!(await newBuildWithin(page, 3000)) && loads < 2) {
      loads += 1;
      await page.reload();
    }
    assert.ok(await newBuildWithin(page, 3000), `the new build by the second load (${loads} loads)`);
    await waitForScreen(page, '= ? ', 1);
    assert.equal((await cacheNames(page)).length, 1, 'the old cache is gone');
  }));

// Waits until the site's registration has a new worker that kept its
// build and waits (or already took over, for another tab).
const newWorkerInstalled = (page) =>
  page.evaluate(async () => {
    const registration = await navigator.serviceWorker.getRegistration();
    await registration.update().catch(() => {});
    await new Promise((resolve) => {
      const installed = () => registration.waiting !== null;
      if (installed()) return resolve();
      const poll = setInterval(() => installed() && (clearInterval(poll), resolve()), 50);
    });
  });

// Ends the game on the screen, which has asked `questions` questions
// (1000, then the closing number).
async function endGame(page, questions) {
  await page.keyboard.type('1000\n');
  await waitForScreen(page, 'terminer. ', questions);
  await page.keyboard.type('0\n');
  await waitForEnd(page);
}

// Ends the game on the screen, which has asked `questions` questions, and
// presses Rejouer: the page loads again, into the new build.
async function rejouerBringsNewBuild(page, questions, what) {
  await endGame(page, questions);
  await Promise.all([page.waitForNavigation({ timeout: 5000 }), page.click('#again')]);
  await waitForScreen(page, '= ? ', 1);
  assert.ok(await isNext(page), what);
}

test('a new build found in the middle of a game waits for Rejouer', () =>
  hosted(async ({ page, url, build, deploy }) => {
    await visit(page, url);
    await page.keyboard.type('1\n');
    await waitForScreen(page, '= ? ', 2);
    build();
    deploy();
    await newWorkerInstalled(page);
    await waitForScreen(page, '= ? ', 2); // the game goes on, on the same page
    assert.ok(!(await isNext(page)));
    await rejouerBringsNewBuild(page, 2, 'Rejouer brings the new build');
  }));

test('a slow first visit never advises opening the page as a file', () =>
  hosted(async ({ page, url }) => {
    const cdp = await page.createCDPSession();
    await cdp.send('Network.enable');
    await cdp.send('Network.emulateNetworkConditions', {
      offline: false,
      latency: 1500,
      downloadThroughput: -1,
      uploadThroughput: -1,
    });
    const statuses = new Set();
    page.goto(url).catch(() => {});
    const deadline = Date.now() + 15000;
    while (Date.now() < deadline) {
      const text = await page.evaluate(() => document.getElementById('status')?.textContent ?? '').catch(() => '');
      statuses.add(text);
      if (await page.evaluate(() => document.getElementById('log')?.textContent.endsWith('= ? ')).catch(() => false))
        break;
    }
    assert.ok(![...statuses].some((text) => /fichier|serveur/.test(text)), [...statuses].join(' | '));
    assert.ok(statuses.has('Le jeu se charge…') || statuses.has(''), [...statuses].join(' | '));
  }));

test('two tabs: the one that sees the new build first, and the other at its next Rejouer', () =>
  hosted(async ({ page: first, context, url, build, deploy }) => {
    // The first tab is the first visit's: its worker claims it, no load
    // comes from it.
    await first.goto(url);
    await waitForScreen(first, '= ? ', 1);
    await first.waitForFunction(() => navigator.serviceWorker.controller !== null, { timeout: 10000 });
    await first.keyboard.type('1\n');
    await waitForScreen(first, '= ? ', 2);
    const second = await context.newPage();
    await second.bringToFront();
    await second.goto(url);
    await waitForScreen(second, '= ? ', 1);
    build();
    deploy();
    // The second tab finds the new build before its first answer, and
    // lets it take over: it loads again, from it.
    // (It may load again before this wait ends.)
    await newWorkerInstalled(second).catch(() => {});
    assert.ok(await newBuildWithin(second, 5000), 'the second tab runs the new build');
    // The first goes on with its game, on its page, until Rejouer.
    await first.bringToFront();
    await waitForScreen(first, '= ? ', 2);
    assert.ok(!(await isNext(first)), 'the first tab keeps its game');
    await rejouerBringsNewBuild(first, 2, 'Rejouer brings the first tab to the new build');
  }));

test('an answer entered as the page decides to take the new build is not judged, then lost', () =>
  hosted(async ({ page, url, build, deploy }) => {
    await visit(page, url);
    build();
    deploy();
    // The page decides in the new worker's statechange to "installed";
    // the test's own listener runs right after the page's, in the same
    // task: the line it enters is the earliest one an answer could come.
    // What the screen shows of it is kept across the load.
    await page.evaluate(async () => {
      const log = document.getElementById('log');
      new MutationObserver(() => {
        if (log.textContent.includes("C'est")) sessionStorage.setItem('judged', log.textContent);
      }).observe(log, { childList: true, subtree: true, characterData: true });
      const registration = await navigator.serviceWorker.getRegistration();
      registration.addEventListener('updatefound', () => {
        const worker = registration.installing;
        worker.addEventListener('statechange', () => {
          if (worker.state !== 'installed') return;
          const field = document.getElementById('answer');
          const [, a, b] = [...log.textContent.matchAll(/(\d+) x (\d+) = \? /g)].pop();
          field.value = String(a * b);
          document.getElementById('line').requestSubmit();
        });
      });
      registration.update();
    });
    assert.ok(await newBuildWithin(page, 10000), 'the page takes the new build');
    await waitForScreen(page, '= ? ', 1);
    assert.equal(await page.evaluate(() => sessionStorage.getItem('judged')), null, 'an answer was judged, then lost');
  }));

test('a pasted answer, and digits not yet entered, keep the game from a take-over', () =>
  hosted(async ({ page, url, build, deploy }) => {
    await visit(page, url);
    await paste(page, `${await lastProduct(page)}\n`);
    await waitForScreen(page, '= ? ', 2);
    build();
    deploy();
    await newWorkerInstalled(page);
    await new Promise((resolve) => setTimeout(resolve, 1000));
    assert.ok(!(await isNext(page)), 'no take-over after a pasted answer');
    assert.match(await page.$eval('#log', (log) => log.textContent), /C'est juste\./);
    await rejouerBringsNewBuild(page, 2, 'Rejouer brings the new build');
  }));

test('digits typed but not entered stay when a new build arrives', () =>
  hosted(async ({ page, url, build, deploy }) => {
    await visit(page, url);
    await page.keyboard.type('4');
    build();
    deploy();
    await newWorkerInstalled(page);
    await new Promise((resolve) => setTimeout(resolve, 1000));
    assert.ok(!(await isNext(page)), 'no take-over');
    assert.equal(await page.$eval('#answer', (field) => field.value), '4');
  }));

test('a cache a neighbour emptied is filled again online; with neither, the page says so', () =>
  hosted(async ({ page, url, stopServing }) => {
    await visit(page, url);
    const keptFiles = () =>
      page.evaluate(async () => {
        const names = await caches.keys();
        return names.length === 1 ? (await (await caches.open(names[0])).keys()).length : -1;
      });
    const whole = await keptFiles();
    const emptyEveryCache = () =>
      page.evaluate(async () => Promise.all((await caches.keys()).map((name) => caches.delete(name))));
    await emptyEveryCache();
    // Online: the page comes from the network, and the worker keeps the
    // build again.
    await page.reload();
    await waitForScreen(page, '= ? ', 1);
    let kept = -1;
    for (let i = 0; i < 100 && kept !== whole; i++) {
      kept = await keptFiles();
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    assert.equal(kept, whole, 'the cache holds the whole build again');
    await page.setOfflineMode(true);
    await page.reload();
    await waitForScreen(page, '= ? ', 1);
    await endGame(page, 1);
    // Emptied again, and the browser's HTTP cache too, with no server to
    // reach (the browser's offline mode is the page's, not its worker's):
    // plain words, not a bare 404.
    await emptyEveryCache();
    await (await page.createCDPSession()).send('Network.clearBrowserCache');
    await stopServing();
    const response = await page.reload();
    assert.equal(response.status(), 503);
    assert.match(
      await page.$eval('body', (body) => body.textContent),
      /Connectez-vous à Internet, puis rechargez la page/,
    );
  }));

// The site's caches, by name.
const ourCaches = (page) =>
  page.evaluate(async () => (await caches.keys()).filter((name) => name.startsWith('multiplication-drill ')));

// Waits until `check` holds of the site's caches, for at most 10 s; gives
// them.
async function cachesUntil(page, check) {
  const deadline = Date.now() + 10000;
  for (;;) {
    const names = await ourCaches(page);
    if (check(names) || Date.now() > deadline) return names;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

test('with room for one build only, a new build still lands, before the first answer', () =>
  hosted(async ({ page, url, build, deploy }) => {
    await visit(page, url);
    const { usage } = await page.evaluate(() => navigator.storage.estimate());
    // Room for the build in use and half of another.
    const cdp = await page.createCDPSession();
    await cdp.send('Storage.overrideQuotaForOrigin', {
      origin: new URL(url).origin,
      quotaSize: Math.round(usage * 1.5),
    });
    build();
    deploy();
    await page.reload();
    assert.ok(await newBuildWithin(page, 15000), 'the new build lands');
    await waitForScreen(page, '= ? ', 1);
    await page.keyboard.type(`${await lastProduct(page)}\n`);
    await waitForScreen(page, '= ? ', 2);
    assert.equal((await cachesUntil(page, (names) => names.length === 1)).length, 1, 'one build is kept');
  }));

test('with room for no build at all, the page plays online and says why in the console', () =>
  hosted(async ({ page, url }) => {
    const cdp = await page.createCDPSession();
    await cdp.send('Storage.overrideQuotaForOrigin', { origin: new URL(url).origin, quotaSize: 20000 });
    const warnings = [];
    page.on('console', (message) => message.type() === 'warn' && warnings.push(message.text()));
    await page.goto(url);
    await waitForScreen(page, '= ? ', 1);
    const deadline = Date.now() + 10000;
    while (!warnings.some((text) => /too little storage/.test(text)) && Date.now() < deadline) {
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    assert.ok(
      warnings.some((text) => /too little storage/.test(text)),
      `the console says why: ${warnings.join(' | ')}`,
    );
    await page.keyboard.type(`${await lastProduct(page)}\n`);
    await waitForScreen(page, '= ? ', 2);
    assert.deepEqual(await ourCaches(page), [], 'nothing half-kept');
  }));

test('a worker stopped in the middle of an install leaves no half-kept build', async () => {
  // A host in front of the site that holds back, while asked, the one
  // file of the new build that differs from the first and that the
  // browser has not loaded since: the page, as the worker asks for it
  // (the worker takes unchanged files from the HTTP cache).
  let holding = false;
  const held = [];
  await hosted(async ({ page, url, build, deploy, revert }) => {
    const front = createServer((request, response) => {
      const pass = () =>
        httpRequest(new URL(request.url, url), { headers: request.headers }, (answer) => {
          response.writeHead(answer.statusCode, answer.headers);
          answer.pipe(response);
        }).end();
      const byTheWorker = request.headers['sec-fetch-dest'] === 'empty';
      if (holding && byTheWorker && new URL(request.url, url).pathname === '/') held.push(pass);
      else pass();
    });
    await new Promise((resolve) => front.listen(0, '127.0.0.1', resolve));
    const address = `http://127.0.0.1:${front.address().port}/`;
    try {
      await visit(page, address);
      build();
      deploy();
      holding = true;
      await page.reload();
      // The new build's cache holds the files it could keep; the page
      // never comes.
      assert.equal((await cachesUntil(page, (names) => names.length === 2)).length, 2, 'the new build is being kept');
      const cdp = await page.createCDPSession();
      await cdp.send('ServiceWorker.enable');
      await cdp.send('ServiceWorker.stopAllWorkers');
      // The host goes back to the first build: nothing will install the
      // second again.
      revert();
      holding = false;
      for (const pass of held.splice(0)) pass();
      await page.reload();
      await waitForScreen(page, '= ? ', 1);
      assert.equal((await cachesUntil(page, (names) => names.length === 1)).length, 1, 'a half-kept build stays');
      assert.ok(!(await isNext(page)), 'the first build plays');
    } finally {
      front.closeAllConnections();
      await new Promise((resolve) => front.close(resolve));
    }
  });
});
