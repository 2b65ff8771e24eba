// The service worker, as a visitor meets it: the game offline after one
// visit; other apps' caches on the same site left alone; the page, each of
// the site's files and nothing else answered from the cache; a copy to the
// host in the wrong order never mixing two builds; a new build running
// from the next load on, or at Rejouer in the middle of a game. Each test
// serves a copy of the built site of its own, that it may change as a
// host's copy would change, to a fresh browser context.
//
//   node --test web/test/offline.test.mjs   (SITE: the built site folder)
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { appendFileSync, copyFileSync, cpSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { serve } from '../serve.mjs';
import { chromiumOnSite, lastProduct, waitForEnd, waitForScreen } from './helpers.mjs';
import { siteProgram } from './site-program.mjs';

let chromium;
before(async () => (chromium = await chromiumOnSite(process.env.SITE)));
after(() => chromium?.close());

// A copy of the site, served, in a browser context of its own; `build()`
// makes a second build of it beside (its style sheet given one more rule),
// for `deploy()` to copy over the served one in any order.
async function hosted(body) {
  const work = mkdtempSync(join(tmpdir(), 'drill-offline-'));
  const served = join(work, 'served');
  cpSync(process.env.SITE, served, { recursive: true });
  const site = await serve(served);
  const context = await chromium.browser.createBrowserContext();
  const page = await context.newPage();
  const next = join(work, 'next');
  const build = () => {
    cpSync(process.env.SITE, next, { recursive: true });
    const page = join(work, 'page');
    cpSync(new URL('../page/', import.meta.url).pathname, page, { recursive: true });
    appendFileSync(join(page, 'style.css'), `${NEXT}\n`);
    const program = join(work, 'drill.wasm');
    writeFileSync(program, siteProgram(process.env.SITE));
    const maker = new URL('../make-site.mjs', import.meta.url).pathname;
    execFileSync(process.execPath, [maker, next, program, page], { stdio: 'ignore' });
  };
  const deploy = (files) => {
    for (const file of files ?? readdirSync(next)) copyFileSync(join(next, file), join(served, file));
  };
  try {
    await body({ page, url: site.url, build, deploy });
  } finally {
    await context.close();
    await site.close();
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
// The next build's one more rule, and whether the page runs it.
const NEXT = ':root{--build:next}';
const isNext = (page) =>
  page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--build').trim() === 'next');
// Whether the page runs the next build within `ms`, whatever reloads
// happen meanwhile.
async function newBuildWithin(page, ms) {
  const deadline = Date.now() + ms;
  while (Date.now() < deadline) {
    if (await isNext(page).catch(() => false)) return true;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  return false;
}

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

test('a new build found in the middle of a game waits for Rejouer', () =>
  hosted(async ({ page, url, build, deploy }) => {
    await visit(page, url);
    await page.keyboard.type('1\n');
    await waitForScreen(page, '= ? ', 2);
    build();
    deploy();
    await page.evaluate(async () => {
      const registration = await navigator.serviceWorker.getRegistration();
      await registration.update();
      await new Promise((resolve) => {
        const installed = () => registration.waiting !== null;
        if (installed()) return resolve();
        const poll = setInterval(() => installed() && (clearInterval(poll), resolve()), 50);
      });
    });
    await waitForScreen(page, '= ? ', 2); // the game goes on, on the same page
    assert.ok(!(await isNext(page)));
    await page.keyboard.type('1000\n');
    await waitForScreen(page, 'terminer. ', 2);
    await page.keyboard.type('0\n');
    await waitForEnd(page);
    await Promise.all([page.waitForNavigation(), page.click('#again')]);
    await waitForScreen(page, '= ? ', 1);
    assert.ok(await isNext(page), 'Rejouer brings the new build');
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
