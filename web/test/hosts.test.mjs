// The page on the web servers schools run: Debian's nginx, apache2 and
// lighttpd, each started by the test on a loopback port, as installed and
// with what hosts commonly add (harness/hosts.mjs). On each, in Chromium:
// the first visit plays; a second visit plays online, then offline with
// the server stopped; a new build copied over the old one lands before
// the first answer of the next visit. A host that puts its own script
// into the page gets a plain word in the console on why the game cannot
// be kept for offline play, and the game still plays online.
//
//   SITE=build-web/site node --test web/test/hosts.test.mjs
import assert from 'node:assert/strict';
import { chmodSync, copyFileSync, cpSync, mkdirSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { launchChromium } from '../harness/browsers.mjs';
import { FOLDER, SETTINGS, availableServers, serversScratch, startHost } from '../harness/hosts.mjs';
import { makeNextBuild, newBuildWithin } from '../harness/next-build.mjs';
import { lastProduct, pause, waitForScreen } from '../harness/play.mjs';

let work;
let profile;
let browser;
before(async () => {
  work = serversScratch();
  profile = mkdtempSync(join(tmpdir(), 'drill-hosts-profile-'));
  browser = await launchChromium(profile);
});
after(async () => {
  await browser?.close();
  rmSync(work, { recursive: true, force: true });
  rmSync(profile, { recursive: true, force: true });
});

// Answers the question on the screen rightly, and waits for the next.
async function playsOneAnswer(page, questions) {
  await page.keyboard.type(`${await lastProduct(page)}\n`);
  await waitForScreen(page, '= ? ', questions + 1);
  assert.match(await page.$eval('#log', (log) => log.textContent), /C'est juste\./);
}

// Loads `address` and plays its first answer.
async function visitAndPlay(page, address) {
  await page.goto(address);
  await waitForScreen(page, '= ? ', 1);
  await playsOneAnswer(page, 1);
}

const servers = availableServers();
test('the three servers are there', () => {
  assert.deepEqual(
    servers.map(({ name }) => name),
    ['nginx', 'apache2', 'lighttpd'],
  );
});

for (const { name, settings } of servers) {
  describe(name, () => {
    for (const setting of settings) {
      test(`${SETTINGS[setting]}: first visit, second online, offline, a new build`, async () => {
        // The server's own folder and the site's, readable by the user it
        // runs as.
        const dir = mkdtempSync(join(work, `${name}-${setting}-`));
        const root = join(dir, 'www');
        const served = join(root, FOLDER);
        mkdirSync(root);
        cpSync(process.env.SITE, served, { recursive: true });
        chmodSync(dir, 0o755);
        const host = await startHost(name, setting, { dir, root });
        const context = await browser.createBrowserContext();
        const warnings = [];
        try {
          const page = await context.newPage();
          page.on('console', (message) => warnings.push(message.text()));

          await visitAndPlay(page, host.entry);
          if (setting === 'injected') {
            const deadline = Date.now() + 10000;
            while (!warnings.some((text) => /cannot be kept for offline play/.test(text))) {
              assert.ok(Date.now() < deadline, `no word in the console on offline play: ${warnings.join(' | ')}`);
              await pause(100);
            }
            await visitAndPlay(page, host.entry);
            return;
          }
          await page.waitForFunction(() => navigator.serviceWorker.controller !== null, { timeout: 10000 });
          // The address the browser ended at, as a bookmark keeps it.
          const address = page.url();
          assert.ok(address.startsWith(`${host.url}${FOLDER}/`), address);

          await visitAndPlay(page, host.entry);

          await host.stop();
          await visitAndPlay(page, address);
          await host.start();

          const next = join(dir, 'next');
          makeNextBuild(process.env.SITE, next);
          for (const file of readdirSync(next)) copyFileSync(join(next, file), join(served, file));
          await page.goto(address);
          assert.ok(await newBuildWithin(page, 15000), 'the new build lands');
          await waitForScreen(page, '= ? ', 1);
          await playsOneAnswer(page, 1);
        } finally {
          await context.close();
          await host.stop();
        }
      });
    }
  });
}
